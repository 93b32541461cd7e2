#!/usr/bin/env python3
"""Names every #include in src/ that reaches a layer above the including file's.

Layers, lowest first; each folder of src/ is one layer and may include only
its own folder and the folders before it. Exit 1 when an include crosses a
layer the wrong way (each printed as file:line -> header).
"""
import pathlib
import re
import sys

# Keep in step with QUIB_LAYERS in src/CMakeLists.txt (ui and app sit on top).
LAYERS = ["foundation", "security", "storage", "contacts", "encryption", "http", "api", "im",
          "files", "presentation", "session", "ui", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"')


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    bad = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".hpp") or not path.is_file():
            continue
        layer = path.relative_to(root).parts[0]
        if layer not in rank:
            bad.append(f"{path}: folder '{layer}' is not a known layer")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) in rank and rank[m.group(1)] > rank[layer]:
                bad.append(f"{path}:{number}: {layer} includes {m.group(0).split()[-1]} (a higher layer)")
    for line in bad:
        print(line)
    print(f"layers: {len(bad)} upward includes")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
