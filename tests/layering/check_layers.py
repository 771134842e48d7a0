#!/usr/bin/env python3
"""Checks that every folder of the program includes only what its layer may.

The table lists the folders from the bottom up. Each folder may include its
own headers and those of the folders its row names; "below" stands for every
folder of an earlier row. Every #include "<folder>/..." of a file under
app/, halde/, middleware/ and tools/ is checked; a folder that is in no row
is an error too, so that a new folder is given its place. Prints one line
per forbidden include (file, line, rule) and exits 1 when there is any.

Usage: check_layers.py [root]   (the repository root; default: two folders up)
"""

import os
import re
import sys

BELOW = "below"

# (folder, what it may include besides itself), bottom up.
TABLE = [
    ("halde", []),
    # The limits and the bounded string library of every Lua state.
    ("middleware/lua", ["halde"]),
    # The stand-ins for third-party kits: the engine layer and Lua only.
    ("middleware/client", ["halde"]),
    ("middleware/sound", ["halde"]),
    ("middleware/video", ["halde"]),
    ("middleware/uikit", ["halde", "middleware/lua"]),
    ("app/core", ["halde"]),
    ("app/io", [BELOW]),
    ("app/input", [BELOW]),
    ("app/online", [BELOW]),
    ("app/save", [BELOW]),
    ("app/replay", [BELOW]),
    ("app/progress", [BELOW]),
    ("app/sound", [BELOW]),
    ("app/script", [BELOW]),
    ("app/scene", [BELOW]),
    ("app/ui", [BELOW]),
    # Movie playback: its node is a scene node, its captions use the
    # translator and the screen-text drawer of the UI.
    ("app/video", [BELOW]),
    ("app/collision", [BELOW]),
    ("app/command", [BELOW]),
    ("app/anim", [BELOW]),
    ("app/battle", [BELOW]),
    ("app/stage", [BELOW]),
    # The menu figures: fighters drawn into the movies' images.
    ("app/figure", [BELOW]),
    ("app/ai", [BELOW]),
    ("app/snapshot", [BELOW]),
    # Online play's own layers, each above the game it serves: the socket and
    # session layers and the online device (whose input watch reads the coin
    # indicator of app/save). The interface row app/online stays low for the
    # battle and the replays.
    ("app/online/transport", [BELOW]),
    # The rollback synchroniser and match session, over the socket layer;
    # its scene callbacks use the snapshot manager and the frame loop.
    ("app/online/rollback", [BELOW]),
    ("app/scriptlib", [BELOW]),
    ("app/main", [BELOW]),
    # The tools share file formats with the program without linking it.
    ("tools", ["halde", "app/core", "app/io"]),
]

CHECKED_ROOTS = ("app", "halde", "middleware", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def allowed_folders():
    """Each folder's set of folders it may include (itself among them)."""
    allowed = {}
    earlier = []
    for folder, rule in TABLE:
        folders = {folder}
        for entry in rule:
            folders.update(earlier if entry == BELOW else [entry])
        allowed[folder] = folders
        earlier.append(folder)
    return allowed


def folder_of(path):
    """The table's folder that holds a repository path, or None."""
    best = None
    for folder, _ in TABLE:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def rule_text(folder):
    rule = dict(TABLE)[folder]
    if not rule:
        return f"{folder} includes only itself"
    return f"{folder} may include " + ", ".join("the folders below it" if e == BELOW else e for e in rule)


def check(root):
    allowed = allowed_folders()
    faults = []
    for top in CHECKED_ROOTS:
        for directory, _, names in sorted(os.walk(os.path.join(root, top))):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                own = folder_of(path)
                if own is None:
                    faults.append(f"{path}: folder not in the layering table")
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or not match.group(1).startswith(tuple(r + "/" for r in CHECKED_ROOTS)):
                            continue
                        included = folder_of(match.group(1))
                        if included is None:
                            faults.append(f"{path}:{number}: includes {match.group(1)}, "
                                          "whose folder is not in the layering table")
                        elif included not in allowed[own]:
                            faults.append(f"{path}:{number}: includes {match.group(1)}; "
                                          f"rule: {rule_text(own)}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
