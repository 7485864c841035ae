#!/usr/bin/python3
"""Draws which area of src/ includes which from the sources' own #include lines, and fails on any
include that runs up the order of the areas or sideways on one floor of it.
  scripts/check-includes.py [--graph]   (--graph prints the counts of includes between areas)"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The areas from the ground up, one floor a group: an area includes only areas on floors below its
# own. Where a lower area needs a higher one at run time, it declares an interface src/app installs.
FLOORS = [
    ['common'],
    ['records'],
    ['audio'],
    ['library'],
    ['librarian'],
    ['art', 'models', 'radio'],
    ['remote', 'media', 'link', 'share', 'desktop'],
    ['app'],
]
FLOOR_OF = {area: n for n, floor in enumerate(FLOORS) for area in floor}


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
    unplaced = set()
    for dirpath, _, files in os.walk(ROOT):
        for f in files:
            if not f.endswith(('.cpp', '.h', '.c')):
                continue
            rel = os.path.relpath(os.path.join(dirpath, f), ROOT)
            src_area = area_of(rel)
            if src_area and src_area not in FLOOR_OF:
                unplaced.add(src_area)
            with open(os.path.join(ROOT, rel), encoding='utf-8') as fh:
                text = fh.read()
            for m in INCLUDE.finditer(text):
                target = resolve(rel, m.group(1))
                if target is None:
                    continue
                dst_area = area_of(target)
                if dst_area == src_area or not dst_area or not src_area:
                    continue
                graph[(src_area, dst_area)] = graph.get((src_area, dst_area), 0) + 1
                if src_area not in FLOOR_OF or dst_area not in FLOOR_OF:
                    unplaced.update(a for a in (src_area, dst_area) if a not in FLOOR_OF)
                    continue
                if FLOOR_OF[dst_area] < FLOOR_OF[src_area]:
                    continue
                line = text.count('\n', 0, m.start()) + 1
                how = 'sideways on its floor' if FLOOR_OF[dst_area] == FLOOR_OF[src_area] else 'up the order'
                wrong.append(f'src/{rel}:{line}: includes src/{target}: {src_area} may not include {dst_area} ({how})')
    if '--graph' in sys.argv:
        for (a, b), n in sorted(graph.items()):
            print(f'{a:>10} -> {b:<10} {n}')
    for area in sorted(unplaced):
        wrong.append(f'src/{area}: not in the order of areas (scripts/check-includes.py, FLOORS)')
    for w in wrong:
        print(w)
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
