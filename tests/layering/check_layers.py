#!/usr/bin/env python3
"""Checks that every folder of the program includes only what its layer may.

The table lists the folders from the bottom up. Each folder may include its
own headers and those of the folders its row names; "below" stands for every
folder of an earlier row; a file belongs to the row of the longest folder
that holds it, so a sub-folder with a row of its own (the battle's) keeps
its own place. Every include of a file under app/, halde/, middleware/ and
tools/ that names one of the project's files is checked, in each form:
#include "app/...", #include <app/...>, and a path relative to the
including file's folder ("../ai/AIFactory.h", "PlayerPort.h"). A folder that
is in no row is an error too, so that a new folder is given its place.
Prints one line per forbidden include (file, line, rule) and exits 1 when
there is any.

Usage: check_layers.py [root]   (the repository root; default: two folders up)
"""

import os
import posixpath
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
    # The low layer of online play: the match layer's interface, the records
    # that travel on the wire, the online clock and the input seams, which the
    # battle, the replays and the UI ask without knowing how play is done.
    ("app/onlinebase", [BELOW]),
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
    # The battle, bottom up: what its parts share (pause, named events,
    # rules, palettes, the audience and the interfaces through which the
    # lower parts ask the match), the battle profile and its teams, the
    # fighters with the player port that owns them, the match itself (the
    # battler node, camera, colours and the program's environments) and the
    # Battle script library over all of them.
    ("app/battle/common", [BELOW]),
    ("app/battle/profile", [BELOW]),
    ("app/battle/fighter", [BELOW]),
    ("app/battle", [BELOW]),
    ("app/battle/lua", [BELOW]),
    ("app/stage", [BELOW]),
    # The menu figures: fighters drawn into the movies' images.
    ("app/figure", [BELOW]),
    ("app/ai", [BELOW]),
    ("app/snapshot", [BELOW]),
    # The online services over the client's statistics, leaderboards and
    # shared files (board handles, score uploads, the replay exchange); the
    # play account of the transport row calls them.
    ("app/online/services", [BELOW]),
    # Online play's own layers, each above the game it serves: the socket and
    # session layers and the online device (whose input watch reads the coin
    # indicator of app/save). Their interface is app/onlinebase, low for the
    # battle and the replays.
    ("app/online/transport", [BELOW]),
    # The rollback synchroniser and match session, over the socket layer;
    # its scene callbacks use the snapshot manager and the frame loop.
    ("app/online/rollback", [BELOW]),
    # The program's match layer, over the transport and the rollback session.
    ("app/online/match", [BELOW]),
    # app/online's own root, above its layers; it holds no sources.
    ("app/online", [BELOW]),
    ("app/scriptlib", [BELOW]),
    ("app/main", [BELOW]),
    # The tools share file formats with the program without linking it.
    ("tools", ["halde", "app/core", "app/io"]),
]

CHECKED_ROOTS = ("app", "halde", "middleware", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
# The quoted and the angled form; group 1 the opening mark, group 2 the path.
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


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


def named_project_file(path, opening, written):
    """The repository path an include names, or None when it names no
    project file: a path that starts with a checked root is one in either
    form; any other quoted path is resolved against the including file's
    folder, as the compiler looks there first."""
    if written.startswith(tuple(r + "/" for r in CHECKED_ROOTS)):
        return written
    if opening != '"':
        return None
    resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), written))
    return resolved if resolved.startswith(tuple(r + "/" for r in CHECKED_ROOTS)) else None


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
                        if not match:
                            continue
                        written = match.group(2)
                        named = named_project_file(path, match.group(1), written)
                        if named is None:
                            continue
                        shown = written if named == written else f"{written} ({named})"
                        included = folder_of(named)
                        if included is None:
                            faults.append(f"{path}:{number}: includes {shown}, "
                                          "whose folder is not in the layering table")
                        elif included not in allowed[own]:
                            faults.append(f"{path}:{number}: includes {shown}; "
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
