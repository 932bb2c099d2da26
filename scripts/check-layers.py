#!/usr/bin/env python3
"""Fails when an include crosses the layers of the code.

The layers, lowest first (a folder may include its own headers and those of the folders named):

    machine/core   records, motion, output and Blow Up stages      (nothing of ours)
    echo           the echo engine                                  machine/core
    screen         raster, fonts, frame renderer, composer          (nothing of ours)
    resources      compiled-in pictures and mission texts           (nothing of ours)
    machine        the processor, missions, undo, definitions       machine/core, resources
    editor         the window                                       everything below, and the window layer
    scenes         the field scenes                                 everything below but echo's internals,
                                                                    and the window layer
    guide          tutorial and demonstration                       everything below, and the window layer
    machine/product Hallwick's own definition and the plug-in's     everything (nothing includes it but
                   entry point: binds the echo engine, the echo     tests, benchmarks and tools)
                   scene and the framework together

editor, scenes and guide together are the window layer: they are built together and may use each
other (the editor owns its scene and guide layers, which drive the editor back).

A few includes join the layers on purpose; each is listed in ASSEMBLY below with its reason. Tests,
benchmarks and tools may include anything. Run from anywhere: python3 scripts/check-layers.py
"""

import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

WINDOW = {"editor", "scenes", "guide"}
BELOW_WINDOW = {"machine", "machine/core", "echo", "screen", "resources"}

ALLOWED = {
    "machine/core": set(),
    "echo": {"machine/core"},
    "screen": set(),
    "resources": set(),
    "machine": {"machine/core", "resources"},
    "editor": BELOW_WINDOW | WINDOW,
    "scenes": BELOW_WINDOW | WINDOW,
    "guide": BELOW_WINDOW | WINDOW,
    "machine/product": BELOW_WINDOW | WINDOW,
}

# What the scenes may see of the echo engine: the engine itself (they read its published voice
# display and types from the heard processor's engine) and the echo-time mapping.
ECHO_PUBLIC = re.compile(r"^echo/(EchoEngine|EchoTime|EchoTypes|VoiceGlitchState)\.h$")

# Includes that join layers on purpose: (file pattern, included pattern, reason).
ASSEMBLY = [
    (r"^machine/MachineProcessor\.cpp$", r"^(editor/MachineEditor|scenes/MachineScene)\.h$",
     "a host asks the processor for its window, and the window asks it for its scene"),
    (r"^machine/(MachineDefinition|MachineHost)\.h$", r"^guide/DemoScript\.h$",
     "the definition carries the demonstration script as plain records"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    if path.startswith("machine/core/"):
        return "machine/core"
    if path.startswith("machine/product/"):
        return "machine/product"
    top = path.split("/", 1)[0]
    return top if top in ALLOWED else None


def allowed(source, target, used):
    src, dst = layer_of(source), layer_of(target)
    if src is None or dst is None or src == dst:
        return True
    for index, (file_pattern, include_pattern, _) in enumerate(ASSEMBLY):
        if re.match(file_pattern, source) and re.match(include_pattern, target):
            used.add(index)
            return True
    if dst not in ALLOWED[src]:
        return False
    if src == "scenes" and dst == "echo" and not ECHO_PUBLIC.match(target):
        return False
    return True


def main():
    crossings = []
    used = set()
    for folder in ["machine", "echo", "screen", "resources", "editor", "scenes", "guide"]:
        base = os.path.join(ROOT, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), ROOT)
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not allowed(path, m.group(1), used):
                            crossings.append(f"{path}:{number}: includes {m.group(1)} across the layers")
    # An exception that joins nothing names files or includes that are gone: it must go too.
    for index, (file_pattern, include_pattern, _) in enumerate(ASSEMBLY):
        if index not in used:
            crossings.append(f"exception ({file_pattern}, {include_pattern}) matches no include: remove or mend it")
    for c in crossings:
        print(c)
    if crossings:
        print(f"{len(crossings)} include(s) cross the layers (see scripts/check-layers.py)")
        return 1
    print("layers: every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
