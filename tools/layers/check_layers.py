#!/usr/bin/env python3
"""Names every #include in src/ that reaches a layer above the including file's,
every reach of a per-account service's shared accessor from the screens, and
every change posted outside the store, and every alert, question or overlay
below the view models, and every cycle of includes among the folders of
src/ui.

Layers, lowest first; each folder of src/ is one layer and may include only
its own folder and the folders before it. The screens (src/ui, src/presentation)
are handed the account session and reach the per-account services - the
classes listed in src/foundation/FMAccountServices.h (the services and the
account state) - through it, never through
Class::sharedInstance()/shared()/sharedManager(). A change is posted
by the store write that makes it: FMChangeHub's posts (FMChangeHub::post...,
or a value sent on one of its subjects) and FMStoreChanges are called only in
src/storage (and defined in foundation/FMChanges). The screens follow stored
data through those typed changes only: in src/ui and src/presentation the older
FMNotification subjects (each carries data) are refused, and so is any named
notification (FMNotificationNames::..., or a quoted name handed to the centre)
but the events that change no stored data (EVENT_NOTIFICATIONS). Below src/presentation
nothing decides what the user sees: those layers report (FMReports) and the
view models choose the alert, the overlay or nothing, so the screens'
interface (FMUI, FMUserInterface) and its calls are refused there, but for the
interface's own definition. The screens' folders (src/ui/<folder>) share one
layer but still stack: a folder that needs another's piece includes it, and
no chain of such includes comes back to where it started (the shared piece
moves down, to src/ui/kit or a small folder both use, or the folder above
hands the one below what it needs). Exit 1 on any of them (each printed as
file:line and what it reaches).
"""
import pathlib
import re
import sys

# Keep in step with QUIB_LAYERS in src/CMakeLists.txt (ui and app sit on top).
LAYERS = ["foundation", "security", "storage", "contacts", "encryption", "http", "api", "im",
          "files", "presentation", "session", "ui", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"')

# The folders of the screens, and the one list of per-account services.
SCREENS = ("ui", "presentation")
SERVICES_LIST = pathlib.Path("foundation") / "FMAccountServices.h"
LISTED = re.compile(r"\bX\((\w+)\)")
COMMENT = re.compile(r"//.*$")

# Posting a change: only the store does (its writes announce themselves).
STORE = "storage"
HUB_DEFINITIONS = {pathlib.Path("foundation") / "FMChanges.cpp", pathlib.Path("foundation") / "FMChanges.h"}
POST = re.compile(r"\b(FMChangeHub\s*::\s*post\w*\s*\(|FMStoreChanges\s*::|"
                  r"FMChangeHub\s*::\s*shared\s*\(\s*\)\s*\.\s*\w+\s*\(\s*\)\s*\.\s*sendNext\b|"
                  r"storage/FMStoreChanges\.h)")

# The screens follow stored data through the typed changes; of the older
# channels they may name only the notifications of events that change no
# stored data.
EVENT_NOTIFICATIONS = {
    "xmppLoginNotifaction",             # the IM login state
    "kCallAnswerNotification",          # answer the ringing call
    "kAllAudioPlayerPauseNotifaction",  # a voice player started
    "kAllAudioPlayerStopNotifaction",   # every voice player stops
    "kXMPPMessageEnteringNotification", # the peer is typing (never stored)
    "audiaoDownloadFinished",           # a voice or video file was saved
    "KOssUpdateCancelNoti",             # the uploads were cancelled
}
OLD_HUB = re.compile(r'\bFMNotification\s*::|#\s*include\s+"foundation/FMNotification\.h"')
NAMED = re.compile(r'\bFMNotificationNames\s*::\s*(\w+)'
                   r'|\b(?:addObserver|postNotificationName)\s*\(\s*(?:\w+(?:\s*::\s*\w+)?\s*\(\s*)?"(\w+)"')

# Below this layer a file reports what happened and shows nothing.
SHOWING_FLOOR = "presentation"
SHOWING = re.compile(r'\b(FMUI|FMUserInterface)\b|\b(showAlert|alertAndRelaunch|hudShow\w*|hudHide\w*)\s*\('
                     r'|\b\w*HUD\w*\b')
SHOWING_HOME = {pathlib.PurePosixPath("foundation/FMUserInterface.h"),
                pathlib.PurePosixPath("foundation/FMUserInterface.cpp")}


def per_account_services(root: pathlib.Path) -> list:
    """The class names of the FM_ACCOUNT_SERVICES and FM_ACCOUNT_STATE lists
    (empty when absent)."""
    path = root / SERVICES_LIST
    if not path.is_file():
        return []
    return LISTED.findall(path.read_text(encoding="utf-8"))


def shared_reach(services: list):
    if not services:
        return None
    names = "|".join(sorted(services))
    return re.compile(r"\b(" + names + r")\s*::\s*(sharedInstance|shared|sharedManager)\s*\(")


# The screens' folders: src/ui/<folder>/..., and what they include of each other.
UI = "ui"
UI_INCLUDE = re.compile(r'^\s*#\s*include\s+"ui/([^/"]+)/[^"]+"')


def folder_cycles(edges: dict) -> list:
    """The cycles of the folder graph (each include inside a cycle lies on one
    listed), each as its list of folders with the first repeated at the end;
    edges maps a folder to {included folder: where}."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                components.append(set(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    def way(source, target, component):
        # A shortest chain of includes from source to target inside the component.
        paths, queue = {source: [source]}, [source]
        while queue:
            v = queue.pop(0)
            for w in sorted(edges.get(v, {})):
                if w in component and w not in paths:
                    paths[w] = paths[v] + [w]
                    if w == target:
                        return paths[w]
                    queue.append(w)
        return None

    cycles, seen = [], set()
    for component in components:
        # Through every include inside the component, its shortest way round.
        for a in sorted(component):
            for b in sorted(edges.get(a, {})):
                if b not in component:
                    continue
                back = way(b, a, component)
                ring = [a] + back[:-1]
                first = ring.index(min(ring))
                ring = ring[first:] + ring[:first]
                if tuple(ring) not in seen:
                    seen.add(tuple(ring))
                    cycles.append(ring + [ring[0]])
    return cycles


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    reach = shared_reach(per_account_services(root))
    bad = []
    ui_edges = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".hpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = relative.parts[0]
        if layer not in rank:
            bad.append(f"{path}: folder '{layer}' is not a known layer")
            continue
        posts_refused = layer != STORE and path.relative_to(root) not in HUB_DEFINITIONS
        shows_nothing = rank[layer] < rank[SHOWING_FLOOR] and pathlib.PurePosixPath(*relative.parts) not in SHOWING_HOME
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if posts_refused:
                for p in POST.finditer(COMMENT.sub("", line)):
                    bad.append(f"{path}:{number}: {layer} posts a change ({p.group(1).strip()}...): "
                               f"only a store write announces one")
            if shows_nothing:
                s = SHOWING.search(COMMENT.sub("", line))
                if s:
                    bad.append(f"{path}:{number}: {layer} shows the user something ({s.group(0).strip()}): "
                               f"report it (FMReports) and let the view model decide")
            u = UI_INCLUDE.match(line)
            if u and layer == UI and len(relative.parts) > 2 and u.group(1) != relative.parts[1]:
                ui_edges.setdefault(relative.parts[1], {}).setdefault(u.group(1), f"{path}:{number}")
            m = INCLUDE.match(line)
            if m and m.group(1) in rank and rank[m.group(1)] > rank[layer]:
                bad.append(f"{path}:{number}: {layer} includes {m.group(0).split()[-1]} (a higher layer)")
            if layer in SCREENS:
                code = COMMENT.sub("", line)
                if OLD_HUB.search(code):
                    bad.append(f"{path}:{number}: {layer} follows an FMNotification subject: "
                               f"follow the typed change (FMChangeHub)")
                for n in NAMED.finditer(code):
                    name = n.group(1) or n.group(2)
                    if name not in EVENT_NOTIFICATIONS:
                        bad.append(f"{path}:{number}: {layer} names the data notification {name}: "
                                   f"follow the typed change (FMChangeHub) or the owning service's signal")
            if reach and layer in SCREENS:
                for r in reach.finditer(COMMENT.sub("", line)):
                    bad.append(f"{path}:{number}: {layer} reaches {r.group(1)}::{r.group(2)}() "
                               f"(a per-account service: reach it through the account session)")
    for cycle in folder_cycles(ui_edges):
        steps = [f"{UI}/{a} includes {UI}/{b} ({ui_edges[a][b]})" for a, b in zip(cycle, cycle[1:])]
        bad.append(f"{ui_edges[cycle[0]][cycle[1]]}: a cycle among the screens' folders: " + ", ".join(steps))
    for line in bad:
        print(line)
    print(f"layers: {len(bad)} upward includes, per-account shared reaches, changes posted outside the store, "
          f"data notifications in the screens, alerts below the view models or cycles among the screens' folders")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
