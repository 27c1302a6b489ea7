"""What can be checked of the GitHub workflows here, where none of them can run: their
shape and what they name of ours. Each parses and has triggers; every job has a runner
and steps, needs names jobs that exist, uses only the matrix keys it defines, and
downloads only artifacts that a job it waits for uploads; every step runs a command or
uses an action pinned to a version, never both; every path a step names below a folder
of the tree exists, every MATLAB function a command calls is a .m file of the tree, and
every MEX extension and module the workflow names is one of modules.tsv. What the
actions themselves accept is not checked: only a run on GitHub's runners shows that.
Usage: workflow_check.py ROOT"""

import glob
import os
import re
import sys

try:
    import yaml
except ImportError:
    sys.exit("workflow_check.py needs PyYAML (Debian: python3-yaml) in %s" % sys.executable)

PATH_LIKE = re.compile(r"(?<![\w./-])\.?[A-Za-z0-9_-]+(?:/[A-Za-z0-9_.*-]+)+")
MATLAB_CALL = re.compile(r"\b(test_\w+|locmex_\w+)\s*\(")
MATRIX_KEY = re.compile(r"\$\{\{\s*matrix\.([A-Za-z0-9_-]+)")
# An action by owner/name (and a folder of it), at a version tag.
PINNED = re.compile(r"[\w.-]+/[\w.-]+(?:/[\w./-]+)?@v\d+(?:\.\d+)*")


def tree_folders(root):
    return {e for e in os.listdir(root)
            if os.path.isdir(os.path.join(root, e)) and not e.startswith(("build", "_build", ".git"))
            or e in (".ci", ".github")}


def m_functions(root):
    names = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build", "_build"))]
        names.update(f[:-2] for f in files if f.endswith(".m"))
    return names


def module_table(root):
    """The functions and the MEX extensions of modules.tsv (none when it is missing)."""
    functions, exts = set(), set()
    path = os.path.join(root, "modules.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 3 and not line.startswith("#"):
                    functions.add(fields[1])
                    exts.add(fields[2])
    return functions, exts


def strings_of(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings_of(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings_of(v)


def needs_of(job):
    needs = job.get("needs", [])
    return [needs] if isinstance(needs, str) else list(needs)


def waited_for(jobs, name):
    """The jobs that end before job name starts: its needs, theirs, and so on."""
    seen, todo = set(), needs_of(jobs[name])
    while todo:
        need = todo.pop()
        if need in jobs and need not in seen:
            seen.add(need)
            todo.extend(needs_of(jobs[need]))
    return seen


def artifacts(job, action):
    return {str(step.get("with", {}).get("name", "")) for step in job.get("steps") or []
            if isinstance(step, dict) and str(step.get("uses", "")).startswith(action + "@")}


def matrix_keys(job):
    matrix = (job.get("strategy") or {}).get("matrix") or {}
    keys = {k for k in matrix if k not in ("include", "exclude")}
    for entry in matrix.get("include") or []:
        keys.update(entry)
    return keys


def values_of(value, key):
    """Every value given to key anywhere in value, lists flattened."""
    if isinstance(value, dict):
        for k, v in value.items():
            if k == key:
                yield from v if isinstance(v, list) else [v]
            else:
                yield from values_of(v, key)
    elif isinstance(value, list):
        for v in value:
            yield from values_of(v, key)


def check_table(doc, module_functions, exts):
    problems = []
    for ext in values_of(doc, "mexext"):
        if ext not in exts:
            problems.append("mexext %s is no build of modules.tsv" % ext)
    for listed in values_of(doc, "LOCMEX_TEST_MODULES"):
        for name in str(listed).split(","):
            if name not in module_functions:
                problems.append("LOCMEX_TEST_MODULES names %s, no function of modules.tsv" % name)
    return problems


def check(path, root, folders, functions, table=(set(), set())):
    problems = []
    with open(path, encoding="utf-8") as f:
        try:
            doc = yaml.safe_load(f)
        except yaml.YAMLError as e:
            return ["does not parse: %s" % e]
    if not isinstance(doc, dict) or not isinstance(doc.get("jobs"), dict) or not doc["jobs"]:
        return ["has no jobs"]
    # YAML 1.1 reads the key 'on' as true.
    if "on" not in doc and True not in doc:
        problems.append("has no 'on' triggers")
    if table[1]:
        problems += check_table(doc, *table)
    jobs = doc["jobs"]
    for name, job in jobs.items():
        if not isinstance(job, dict):
            problems.append("job %s is no mapping" % name)
            continue
        if "runs-on" not in job:
            problems.append("job %s: no runs-on" % name)
        for need in needs_of(job):
            if need not in jobs:
                problems.append("job %s needs %s, which is no job" % (name, need))
        if name in waited_for(jobs, name):
            problems.append("job %s waits for itself" % name)
        uploaded = set()
        for other in waited_for(jobs, name):
            uploaded |= artifacts(jobs[other], "actions/upload-artifact")
        for artifact in artifacts(job, "actions/download-artifact") - uploaded:
            problems.append("job %s downloads artifact %s, which no job it needs uploads" % (name, artifact))
        keys = matrix_keys(job)
        for key in sorted(set((key for text in strings_of(job) for key in MATRIX_KEY.findall(text))) - keys):
            problems.append("job %s uses matrix.%s, which its matrix does not define" % (name, key))
        steps = job.get("steps")
        if not steps:
            problems.append("job %s: no steps" % name)
            continue
        for k, step in enumerate(steps, 1):
            where = "job %s step %d" % (name, k)
            if not isinstance(step, dict):
                problems.append("%s is no mapping" % where)
                continue
            if ("uses" in step) == ("run" in step):
                problems.append("%s: needs exactly one of uses and run" % where)
            elif "uses" in step:
                if not PINNED.fullmatch(str(step["uses"])):
                    problems.append("%s: %s is not an action pinned to a version" % (where, step["uses"]))
                if "shell" in step:
                    problems.append("%s: shell is for run steps" % where)
            elif "with" in step:
                problems.append("%s: with is for uses steps" % where)
            for text in strings_of({key: step[key] for key in ("run", "with") if key in step}):
                for p in PATH_LIKE.findall(text):
                    if p.split("/")[0] in folders and not glob.glob(os.path.join(root, p)):
                        problems.append("%s names %s, which is not in the tree" % (where, p))
                for fn in MATLAB_CALL.findall(text):
                    if fn not in functions:
                        problems.append("%s calls %s, which is no .m file of the tree" % (where, fn))
    return problems


def main():
    root = sys.argv[1]
    folders = tree_folders(root)
    functions = m_functions(root)
    table = module_table(root)
    workflows = sorted(glob.glob(os.path.join(root, ".github", "workflows", "*.yml")))
    failed = not table[1]
    if failed:
        print("modules.tsv holds no builds")
    for path in workflows:
        for problem in check(path, root, folders, functions, table):
            print("%s: %s" % (os.path.relpath(path, root), problem))
            failed = True
    print("%d workflows checked" % len(workflows))
    return 1 if failed or not workflows else 0


if __name__ == "__main__":
    sys.exit(main())
