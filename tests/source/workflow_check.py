"""What can be checked of the GitHub workflows here, where none of them can run: each
parses, every job has a runner and steps, needs names jobs that exist, every action is
pinned to a major version and given only inputs it documents, every path a step names
below a folder of the tree exists, and every MATLAB function a command calls is a .m
file of the tree. Usage: workflow_check.py ROOT"""

import glob
import os
import re
import sys

try:
    import yaml
except ImportError:
    sys.exit("workflow_check.py needs PyYAML (Debian: python3-yaml) in %s" % sys.executable)

# The documented inputs of the actions the workflows use.
ACTION_INPUTS = {
    "actions/checkout": {"repository", "ref", "path", "fetch-depth", "submodules", "lfs"},
    "actions/upload-artifact": {"name", "path", "if-no-files-found", "retention-days",
                                "compression-level", "overwrite", "include-hidden-files"},
    "actions/download-artifact": {"name", "path", "pattern", "merge-multiple", "github-token",
                                  "repository", "run-id"},
    "matlab-actions/setup-matlab": {"release", "products", "cache", "install-system-dependencies"},
    "matlab-actions/run-command": {"command", "startup-options"},
}
PATH_LIKE = re.compile(r"(?<![\w./-])\.?[A-Za-z0-9_-]+(?:/[A-Za-z0-9_.*-]+)+")
MATLAB_CALL = re.compile(r"\b(test_\w+|locmex_\w+)\s*\(")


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


def strings_of(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings_of(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings_of(v)


def check(path, root, folders, functions):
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
    jobs = doc["jobs"]
    for name, job in jobs.items():
        if "runs-on" not in job:
            problems.append("job %s: no runs-on" % name)
        needs = job.get("needs", [])
        for need in [needs] if isinstance(needs, str) else needs:
            if need not in jobs:
                problems.append("job %s needs %s, which is no job" % (name, need))
        steps = job.get("steps")
        if not steps:
            problems.append("job %s: no steps" % name)
            continue
        for k, step in enumerate(steps, 1):
            where = "job %s step %d" % (name, k)
            if ("uses" in step) == ("run" in step):
                problems.append("%s: needs exactly one of uses and run" % where)
            if "uses" in step:
                action, _, version = step["uses"].partition("@")
                if not re.fullmatch(r"v\d+(\.\d+)*", version):
                    problems.append("%s: %s is not pinned to a version" % (where, step["uses"]))
                if action not in ACTION_INPUTS:
                    problems.append("%s: %s is none of the known actions" % (where, action))
                else:
                    unknown = set(step.get("with", {})) - ACTION_INPUTS[action]
                    if unknown:
                        problems.append("%s: %s has no input %s" % (where, action, ", ".join(sorted(unknown))))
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
    workflows = sorted(glob.glob(os.path.join(root, ".github", "workflows", "*.yml")))
    failed = False
    for path in workflows:
        for problem in check(path, root, folders, functions):
            print("%s: %s" % (os.path.relpath(path, root), problem))
            failed = True
    print("%d workflows checked" % len(workflows))
    return 1 if failed or not workflows else 0


if __name__ == "__main__":
    sys.exit(main())
