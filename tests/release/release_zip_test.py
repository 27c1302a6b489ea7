#!/usr/bin/env python3
"""The release archive locmex-<version>.zip, unpacked as a user would.

ArchiveContents: one folder, the texts and help files, Contents.m's version line,
  SHA256SUMS against every file, no test files among the sources, the reference pages
  and MATLAB's files for them (and the Octave package's pages).
BuildsFromItsSources: locmex_build in the unpacked folder compiles the modules (Octave).
Reproducible: both archives' bytes depend on the files alone.
ArchiveComplete: every platform's modules, each platform read by the export check as
  it reads that platform's build folder.

Settings come from the environment: LOCMEX_RELEASE_ZIP, LOCMEX_RELEASE_PACKAGE, LOCMEX_VERSION,
LOCMEX_RELEASE_DATE (yyyy-mm-dd), LOCMEX_EXPORT_CHECK (the export_table_test
program), LOCMEX_OCTAVE_CLI, LOCMEX_RELEASE_TESTS (this folder), LOCMEX_ARCHIVE_WRITER
(cmake/write_archive.py).
Run as: release_zip_test.py <class>...
"""
import datetime
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import check_pages  # noqa: E402

# Written out here rather than taken from the build: a platform's file that silently
# drops out of the release when a build changes must fail this list.
SIX = ["trail_fuse", "pair_solve", "pix_bin", "voxbin", "stamp_map", "rgb_split"]
PLATFORM_FILES = {
    "mexa64": SIX + ["earlier/pix_bin"],
    "mexw64": SIX,
    "mexw32": ["voxbin"],
    "mexmaci64": SIX + ["earlier/pix_bin"],
    "mexmaca64": SIX,
}
COMMON_FILES = ["Contents.m", "locmex_build.m", "locmex_save_call.m", "locmex_assign.m", "locmex_link.m",
                "locmex_render.m", "private/module_not_found.m", "private/name_value.m", "INSTALL.txt", "LICENSE", "NEWS",
                "SHA256SUMS", "src/modules.tsv", "info.xml", "html/helptoc.xml", "html/locmex.html"] + [name + ".m" for name in SIX]


def setting(name):
    value = os.environ.get(name)
    if not value:
        sys.exit(f"release_zip_test: {name} is not set")
    return value


def by_component(name):
    """The archives' entry order: by path component, a folder before its contents."""
    return name.rstrip("/").split("/")


class Unpacked(unittest.TestCase):
    """The archive unpacked into a temporary folder; files are paths below locmex/."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        with zipfile.ZipFile(setting("LOCMEX_RELEASE_ZIP")) as z:
            cls.names = z.namelist()
            z.extractall(cls.tmp.name)
        cls.root = os.path.join(cls.tmp.name, "locmex")
        cls.files = {n[len("locmex/"):] for n in cls.names if n.startswith("locmex/") and not n.endswith("/")}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name):
        with open(os.path.join(self.root, name), encoding="utf-8") as f:
            return f.read()


class ArchiveContents(Unpacked):
    def test_everything_is_in_one_folder(self):
        self.assertEqual([n for n in self.names if not n.startswith("locmex/")], [])

    def test_common_files_are_there(self):
        self.assertEqual([f for f in COMMON_FILES if f not in self.files], [])

    def test_contents_carries_version_and_release_date(self):
        day = datetime.date.fromisoformat(setting("LOCMEX_RELEASE_DATE"))
        months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
        expected = f"% Version {setting('LOCMEX_VERSION')} {day.day:02d}-{months[day.month - 1]}-{day.year}"
        self.assertEqual(self.read("Contents.m").splitlines()[1], expected)

    def test_checksums_cover_every_file(self):
        listed = {}
        for line in self.read("SHA256SUMS").splitlines():
            m = re.fullmatch(r"([0-9a-f]{64})  (\S.*)", line)
            self.assertIsNotNone(m, f"SHA256SUMS: not sha256sum's format: {line!r}")
            self.assertNotIn(m[2], listed, f"SHA256SUMS lists {m[2]} twice")
            listed[m[2]] = m[1]
        self.assertEqual(sorted(listed), sorted(self.files - {"SHA256SUMS"}))
        for name, digest in listed.items():
            with open(os.path.join(self.root, name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)

    def test_sources_hold_no_tests_or_embedded_host(self):
        stray = [f for f in self.files if f.startswith("src/") and
                 re.search(r"(^|/)(tests|harness|tools|bench)/|CMakeLists\.txt$", f[len("src/"):])]
        self.assertEqual(stray, [])


    def test_reference_pages(self):
        names = check_pages.listed_functions(self.read("Contents.m")) + ["locmex"]
        faults = check_pages.page_faults(os.path.join(self.root, "html"), names) + check_pages.toc_faults(self.root)
        self.assertEqual(faults, [])

    def test_package_carries_the_pages(self):
        with tarfile.open(setting("LOCMEX_RELEASE_PACKAGE")) as t:
            t.extractall(self.tmp.name)
        inst = os.path.join(self.tmp.name, f"locmex-{setting('LOCMEX_VERSION')}", "inst")
        with open(os.path.join(inst, "Contents.m"), encoding="utf-8") as f:
            names = check_pages.listed_functions(f.read()) + ["locmex"]
        self.assertEqual(check_pages.page_faults(os.path.join(inst, "html"), names), [])

    def test_install_lists_the_platforms_it_holds(self):
        text = self.read("INSTALL.txt")
        held, _, left_out = text.partition("This copy was made without the modules of")
        listed = lambda part: sorted(re.findall(r"^    \.(mex\w+) ", part, re.M))
        present = sorted({f.rsplit(".", 1)[1] for f in self.files if f.rsplit(".", 1)[-1] in PLATFORM_FILES})
        self.assertEqual(listed(held), present)
        self.assertEqual(listed(left_out), sorted(set(PLATFORM_FILES) - set(present)))
        self.assertNotIn("@", text)


class Reproducible(unittest.TestCase):
    """Both archives: the same bytes from the same files, made at another time, with
    other dates, modes and umask; and the release's own archives dated on the release
    day, entries in name order, no gzip time stamp."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.writer = setting("LOCMEX_ARCHIVE_WRITER")

    def tree(self, base, stamp, mode):
        for name, data in [("pkg/b.m", b"b"), ("pkg/a/z.cpp", b"z" * 5000), ("pkg/a/y.h", b"y")]:
            path = os.path.join(base, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
            os.utime(path, (stamp, stamp))

    def write(self, base, archive):
        subprocess.run([sys.executable, self.writer, archive, base, "pkg", "2026-12-22"], check=True)
        with open(archive, "rb") as f:
            return f.read()

    def test_same_files_give_same_bytes(self):
        for suffix in (".zip", ".tar.gz"):
            with self.subTest(suffix):
                made = []
                for k, (stamp, mode, umask) in enumerate([(1e9, 0o644, 0o022), (1.7e9, 0o600, 0o077)]):
                    base = os.path.join(self.tmp.name, f"{suffix}{k}")
                    old = os.umask(umask)
                    try:
                        self.tree(base, stamp, mode)
                        made.append(self.write(base, os.path.join(base, "out" + suffix)))
                    finally:
                        os.umask(old)
                self.assertEqual(made[0], made[1])

    def test_release_archives_are_dated_and_sorted(self):
        day = datetime.date.fromisoformat(setting("LOCMEX_RELEASE_DATE"))
        with zipfile.ZipFile(setting("LOCMEX_RELEASE_ZIP")) as z:
            infos = z.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(names, sorted(names, key=by_component))
        self.assertEqual({i.date_time for i in infos}, {(day.year, day.month, day.day, 0, 0, 0)})
        package = setting("LOCMEX_RELEASE_PACKAGE")
        with open(package, "rb") as f:
            header = f.read(10)
        self.assertEqual(header[4:8], b"\0\0\0\0", "gzip header carries a time stamp")
        self.assertEqual(header[3] & 0x08, 0, "gzip header carries a file name")
        midnight = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc).timestamp()
        with tarfile.open(package) as t:
            members = t.getmembers()
        names = [m.name for m in members]
        self.assertEqual(names, sorted(names, key=by_component))
        self.assertEqual({(m.mtime, m.uid, m.gid) for m in members}, {(midnight, 0, 0)})


class BuildsFromItsSources(Unpacked):
    def test_locmex_build_compiles_from_src(self):
        outdir = os.path.join(self.tmp.name, "built")
        tests = setting("LOCMEX_RELEASE_TESTS")
        result = subprocess.run(
            [setting("LOCMEX_OCTAVE_CLI"), "--norc", "--no-history", "--quiet", "--no-window-system", "--eval",
             f"addpath('{tests}'); test_zip_build('{self.root}', '{outdir}'); exit(0)"],
            capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class ArchiveComplete(Unpacked):
    def test_every_platform_has_its_files(self):
        for ext, files in PLATFORM_FILES.items():
            with self.subTest(ext):
                self.assertEqual([f"{f}.{ext}" for f in files if f"{f}.{ext}" not in self.files], [])

    def test_every_platform_passes_the_export_check(self):
        for ext in PLATFORM_FILES:
            with self.subTest(ext):
                env = dict(os.environ, LOCMEX_CHECK_DIR=self.root, LOCMEX_CHECK_EXT=ext)
                result = subprocess.run([setting("LOCMEX_EXPORT_CHECK")], env=env, capture_output=True, text=True,
                                        timeout=240)
                self.assertEqual(result.returncode, 0, result.stdout[-6000:] + result.stderr[-2000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
