#!/usr/bin/env python3
"""Writes a release archive that depends on the files' names and contents alone.

    write_archive.py <archive.zip|archive.tar.gz> <base folder> <folder> <yyyy-mm-dd>

archives <base folder>/<folder> as <folder>/...: entries in name order (by path
component, a folder before its contents), every entry dated on the given day (midnight
UTC), files 0644 and folders 0755 owned by root, and no time stamp or file name in the
gzip header; so the same tree gives the same bytes whoever makes it, whenever, with
whatever umask.
"""
import datetime
import gzip
import io
import os
import sys
import tarfile
import zipfile


def entries(base, folder):
    """(archive name, path on disk, is folder) in name order, the folders included."""
    found = []
    for root, dirs, files in os.walk(os.path.join(base, folder)):
        rel = os.path.relpath(root, base).replace(os.sep, "/")
        found.append((rel + "/", root, True))
        found.extend((f"{rel}/{f}", os.path.join(root, f), False) for f in files)
    # By path components: a folder comes right before its contents, whatever its
    # siblings' names (by whole names, "a.txt" would sort between "a/" and "a/b").
    return sorted(found, key=lambda e: e[0].rstrip("/").split("/"))


def write_zip(archive, items, day):
    with zipfile.ZipFile(archive, "w") as z:
        for name, path, is_dir in items:
            info = zipfile.ZipInfo(name, date_time=(day.year, day.month, day.day, 0, 0, 0))
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = ((0o40755 if is_dir else 0o100644) << 16) | (0x10 if is_dir else 0)
            if is_dir:
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def write_tar_gz(archive, items, day):
    mtime = int(datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc).timestamp())
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, path, is_dir in items:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = mtime
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if is_dir:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                t.addfile(info)
            else:
                info.mode = 0o644
                info.size = os.path.getsize(path)
                with open(path, "rb") as f:
                    t.addfile(info, f)
    with open(archive, "wb") as out, gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0,
                                                   compresslevel=9) as g:
        g.write(data.getvalue())


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    archive, base, folder, date = argv[1:]
    day = datetime.date.fromisoformat(date)
    items = entries(base, folder)
    if archive.endswith(".zip"):
        write_zip(archive, items, day)
    elif archive.endswith(".tar.gz"):
        write_tar_gz(archive, items, day)
    else:
        sys.exit(f"write_archive.py: {archive} is neither .zip nor .tar.gz")


if __name__ == "__main__":
    main(sys.argv)
