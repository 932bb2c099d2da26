#!/usr/bin/env python3
"""Fails when a generated source differs from what its generator writes now.

Each generator runs into a temporary folder, and every file it writes is compared byte for byte
with the checked-in one. So the checked-in tables cannot drift from their generators, and an edit
of a generator or of its input shows up until the output is written again.

    factory_missions   tools/make_factory_missions.py   resources/FactoryMissions.cpp
    glyph_tables       tools/make_glyph_tables.py        screen/ScreenGlyphData.cpp,
                       (input tools/glyph_rows.txt)      tests/screen/GlyphRows.inc

usage: check-generated.py [factory_missions | glyph_tables]...   (all of them without arguments)
"""
import difflib
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def factory_missions(out):
    text = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_factory_missions.py")],
                          cwd=out, check=True, stdout=subprocess.PIPE).stdout
    os.makedirs(os.path.join(out, "resources"))
    with open(os.path.join(out, "resources", "FactoryMissions.cpp"), "wb") as f:
        f.write(text)
    return ["resources/FactoryMissions.cpp"]


def glyph_tables(out):
    os.makedirs(os.path.join(out, "screen"))
    os.makedirs(os.path.join(out, "tests", "screen"))
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_glyph_tables.py"),
                    os.path.join(ROOT, "tools", "glyph_rows.txt"), out], cwd=out, check=True)
    return ["screen/ScreenGlyphData.cpp", "tests/screen/GlyphRows.inc"]


GENERATORS = {"factory_missions": factory_missions, "glyph_tables": glyph_tables}


def check(name):
    failures = 0
    with tempfile.TemporaryDirectory() as out:
        for path in GENERATORS[name](out):
            with open(os.path.join(out, path), "rb") as f:
                fresh = f.read()
            with open(os.path.join(ROOT, path), "rb") as f:
                kept = f.read()
            if fresh == kept:
                print(f"{name}: {path} is what the generator writes")
                continue
            failures += 1
            print(f"{name}: {path} differs from what the generator writes:")
            diff = difflib.unified_diff(kept.decode("utf-8", "replace").splitlines(),
                                        fresh.decode("utf-8", "replace").splitlines(),
                                        "checked in", "generated", lineterm="", n=1)
            for line in list(diff)[:60]:
                print("    " + line)
    return failures


def main():
    names = sys.argv[1:] or list(GENERATORS)
    unknown = [n for n in names if n not in GENERATORS]
    if unknown:
        print("unknown generator: " + ", ".join(unknown) + " (known: " + ", ".join(GENERATORS) + ")")
        return 2
    failures = sum(check(n) for n in names)
    if failures:
        print(f"{failures} generated file(s) out of date: run the generator again and commit its output")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
