#!/usr/bin/env python3
"""Compares the module's dynamic symbol table with what the public headers declare.

Every exported declaration in a public header starts with ZU_API; functions name themselves before
the first '(' and globals before the ';'. The module must define exactly those names: no missing
one (declared but not built) and no extra one (something leaked)."""
import re
import subprocess
import sys


def declared(headers):
    names = set()
    for path in headers:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)
        for m in re.finditer(r"\bZU_API\b([^;{]*?)(\(|;|\[)", text, flags=re.S):
            head = m.group(1)
            if m.group(2) == "(" and re.search(r"\(\s*\*\s*$", head):
                continue  # a function-pointer typedef or field, not an export
            ids = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", head)
            if ids:
                names.add(ids[-1])
    return names


def exported(module, nm):
    out = subprocess.run([nm, "-D", "--defined-only", "--format=posix", module],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] not in ("A",):
            names.add(parts[0].split("@")[0])
    return names


def main():
    if len(sys.argv) < 4:
        print("usage: check_exports.py NM MODULE HEADER...", file=sys.stderr)
        return 2
    nm, module, headers = sys.argv[1], sys.argv[2], sys.argv[3:]
    want = declared(headers)
    have = exported(module, nm)
    missing = sorted(want - have)
    extra = sorted(have - want)
    for n in missing:
        print(f"declared in a header but not exported: {n}")
    for n in extra:
        print(f"exported but not declared in any public header: {n}")
    print(f"{len(want)} declared, {len(have)} exported")
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
