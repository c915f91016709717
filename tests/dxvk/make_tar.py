#!/usr/bin/env python3
"""Builds a tar archive for the DXVK tests with Python's tarfile module.

Usage: make_tar.py RECIPE.json

RECIPE holds:
  output    path of the archive to write
  format    "gnu", "pax" or "ustar"
  members   list of {"name": ..., "type": "file" | "dir" | "symlink" | "hardlink",
                     "source": file whose bytes become the member's data,
                     "target": link target for a symlink or hard link}
  gzip      true to gzip the tar stream (default true)
  cut       optional: keep only this many bytes of the tar stream, cut
            before compressing (so the gzip data itself is sound)
  members_split  optional: split the tar stream into this many gzip members
"""
import gzip
import io
import json
import sys
import tarfile

FORMATS = {"gnu": tarfile.GNU_FORMAT, "pax": tarfile.PAX_FORMAT, "ustar": tarfile.USTAR_FORMAT}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        recipe = json.load(f)
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=FORMATS[recipe.get("format", "gnu")]) as tar:
        for m in recipe["members"]:
            info = tarfile.TarInfo(m["name"])
            info.mtime = 1700000000
            kind = m.get("type", "file")
            if kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            elif kind in ("symlink", "hardlink"):
                info.type = tarfile.SYMTYPE if kind == "symlink" else tarfile.LNKTYPE
                info.linkname = m["target"]
                tar.addfile(info)
            else:
                with open(m["source"], "rb") as src:
                    data = src.read()
                info.size = len(data)
                info.mode = 0o644
                tar.addfile(info, io.BytesIO(data))
    data = raw.getvalue()
    if "cut" in recipe:
        data = data[: recipe["cut"]]
    if not recipe.get("gzip", True):
        out = data
    else:
        parts = recipe.get("members_split", 1)
        step = (len(data) + parts - 1) // parts
        out = b"".join(gzip.compress(data[i : i + step], mtime=0) for i in range(0, len(data), step))
    with open(recipe["output"], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
