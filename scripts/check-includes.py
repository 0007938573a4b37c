#!/usr/bin/env python3
"""Fails on an include of the project's own that runs against the architecture's arrows.

The program reaches nothing but itself (its two interfaces are its own); the virtual PC
reaches the program and the host utilities, the host adapters the PC too; in the
receiving end dsp/core is below everything, and nothing in dsp/ includes listen/,
tools/, platform/ or app/; listen/ never includes tools/. Usage: check-includes.py [SRC]
"""
import os
import re
import sys

PROGRAM = ["state", "control", "hardware", "synthesis"]
DSP = ["dsp/core", "dsp/receiver", "dsp/deep", "dsp/channel", "dsp/report"]
# Each room, and the rooms its files may include (their own always).
ALLOWED = {
    **{room: PROGRAM for room in PROGRAM},
    "common": [],
    "platform/pc": PROGRAM + ["common"],
    "platform/host": PROGRAM + ["platform/pc", "common", "moon"],
    "app": PROGRAM + ["platform/pc", "platform/host", "common", "help"],
    "dsp/core": ["common"],
    "dsp/receiver": ["dsp/core", "common"],
    "dsp/deep": ["dsp/core", "common"],
    "dsp/channel": ["dsp/core", "common"],
    "dsp/report": ["dsp/core", "dsp/receiver", "dsp/deep", "common"],
    "listen": DSP + ["common", "help"],
    "moon": ["common"],
    "help": [],
    "tools": DSP + ["listen", "moon", "platform/host", "common", "help"],
}
GENERATED = {"Version.h"}


def room_of(path):
    """The room a path under src/ belongs to: the longest known prefix."""
    for room in sorted(ALLOWED, key=len, reverse=True):
        if path == room or path.startswith(room + "/"):
            return room
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    wrong = []
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            room = room_of(path)
            if room is None:
                wrong.append(f"{path}: not in any room")
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as text:
                for target in include.findall(text.read()):
                    if target in GENERATED:
                        continue
                    # A bare name is the file beside it.
                    if "/" not in target:
                        target = os.path.join(os.path.dirname(path), target)
                    to = room_of(target)
                    if to == room or (room.startswith("tools") and to == "tools"):
                        continue
                    if to not in ALLOWED[room]:
                        wrong.append(f"{path}: includes {target} ({room} -> {to})")
    for line in wrong:
        print(f"check-includes: {line}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
