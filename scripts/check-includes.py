#!/usr/bin/python3
"""Draws which area of src/ includes which from the sources' own #include lines, and fails when an
include runs the wrong way: src/common includes nothing else of ours, and no area below the program
includes src/app.
  scripts/check-includes.py [--graph]   (--graph prints the counts of includes between areas)"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Areas that stand below the program and may not reach up into it.
BELOW_APP = {'common', 'library', 'audio', 'art', 'models', 'records', 'librarian', 'radio'}


def area_of(rel):
    return rel.split('/', 1)[0] if '/' in rel else ''


def resolve(including, name):
    """The included file's path relative to src/, or None when it is not one of ours (a generated
    file, a system header in quotes)."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(ROOT, local)):
        return local
    if os.path.isfile(os.path.join(ROOT, name)):
        return os.path.normpath(name)
    return None


def main():
    graph = {}
    wrong = []
    for dirpath, _, files in os.walk(ROOT):
        for f in files:
            if not f.endswith(('.cpp', '.h', '.c')):
                continue
            rel = os.path.relpath(os.path.join(dirpath, f), ROOT)
            src_area = area_of(rel)
            with open(os.path.join(ROOT, rel), encoding='utf-8') as fh:
                text = fh.read()
            for m in INCLUDE.finditer(text):
                target = resolve(rel, m.group(1))
                if target is None:
                    continue
                dst_area = area_of(target)
                if dst_area == src_area or not dst_area:
                    continue
                graph[(src_area, dst_area)] = graph.get((src_area, dst_area), 0) + 1
                line = text.count('\n', 0, m.start()) + 1
                if src_area == 'common':
                    wrong.append(f'src/{rel}:{line}: common includes src/{target}')
                elif src_area in BELOW_APP and dst_area == 'app':
                    wrong.append(f'src/{rel}:{line}: {src_area} reaches up into src/{target}')
    if '--graph' in sys.argv:
        for (a, b), n in sorted(graph.items()):
            print(f'{a:>10} -> {b:<10} {n}')
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
