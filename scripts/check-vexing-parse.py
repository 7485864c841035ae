#!/usr/bin/python3
"""Fails on an object declared as `Type name(Other(Scope::Value));`: GCC reads it as an object,
clang as a function taking an Other, so the clang builds (the fuzz targets) stop there. Braces
say an object to both.
  scripts/check-vexing-parse.py"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
DECLARATION = re.compile(r'^\s*(?:const\s+)?[A-Za-z_][\w:<>]*\s+[A-Za-z_]\w*\(\s*[A-Za-z_][\w:]*\(\s*[A-Za-z_]\w*(?:::\w+)+\s*\)\s*\);',
                         re.M)


def main():
    wrong = []
    for top in ('src', 'fuzz', 'tests', 'bench'):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(dirpath, f)
                with open(path, encoding='utf-8', errors='replace') as fh:
                    text = fh.read()
                for m in DECLARATION.finditer(text):
                    line = text.count('\n', 0, m.start()) + 1
                    rel = os.path.relpath(path, ROOT)
                    wrong.append(f'{rel}:{line}: {m.group(0).strip()} (clang reads a function; use braces)')
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
