#!/usr/bin/env python3
"""Writes an update package for the tests from a JSON description on standard input:

{"entries": [{"name": "tolvek-quarn", "type": "file", "data": "..."},
             {"name": "x", "type": "symlink" | "hardlink", "target": "..."},
             {"name": "d", "type": "dir"}],
 "compress": "gzip" | "none",       (default gzip)
 "after_gzip": "text"}              (bytes appended after the gzip stream)
"""
import gzip
import io
import json
import sys
import tarfile


def main():
    spec = json.load(sys.stdin)
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for entry in spec["entries"]:
            info = tarfile.TarInfo(entry["name"])
            kind = entry.get("type", "file")
            data = entry.get("data", "").encode()
            if kind == "file":
                info.size = len(data)
                info.mode = 0o644
                tar.addfile(info, io.BytesIO(data))
                continue
            info.type = {"symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE, "dir": tarfile.DIRTYPE}[kind]
            info.linkname = entry.get("target", "")
            info.mode = 0o755
            tar.addfile(info)
    body = raw.getvalue()
    if spec.get("compress", "gzip") == "gzip":
        body = gzip.compress(body) + spec.get("after_gzip", "").encode()
    with open(sys.argv[1], "wb") as out:
        out.write(body)


if __name__ == "__main__":
    main()
