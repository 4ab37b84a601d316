#!/usr/bin/python3
"""The include graph of the source tree against the layer order.

Usage: check_includes.py SOURCE_ROOT

Reads every C and C++ source and header under SOURCE_ROOT (build folders and
hidden folders left out) and checks each #include line:

  - No include points up the layer order (LAYERS, lowest first), and none goes
    sideways between two layers of the same rank.
  - The layers that have no window (WINDOW_FREE) include nothing of the window
    framework, the desktop shell or General's window classes.
  - A library's detail/ headers are included by that library only (DETAIL).
  - Qt headers (<QWidget>, <QtWidgets/...>) are included in platform/ui and
    platform/shell only, OpenSSL headers (<openssl/...>) in platform/tls and
    platform/oauth only, libcurl's and the JSON parser's (<curl/...>,
    <nlohmann/...>) in platform/oauth only, libsecret and GLib headers
    (<libsecret/...>, <glib.h>, <gio/...>) in platform/keyring only; the tests
    that may include them are listed with their reason (ALLOWED).
  - The folders form no cycle (a library's detail/ folder and res/'s data
    folders count as their library's folder).

tests/ and bench/ may include any layer; no layer includes them. Every breach
is printed as "file:line: #include ...: reason"; the exit status is 1 when there
is one, 0 when there is none, 2 for a wrong command line.
"""
import os
import re
import sys

# The layers, lowest first: (rank, folder). A folder belongs to the layer with
# the longest matching folder; layers of one rank are siblings, which include
# only what is below them. res/ holds data in the framework's formats (dialog
# templates, menus, images), so it sits on platform/ui's data headers, beside
# platform/shell.
LAYERS = [
    (0, "platform/core"),
    (1, "platform/store"),
    (1, "platform/net"),
    (1, "platform/sockets"),
    (1, "platform/tls"),
    (1, "platform/keyring"),
    (2, "platform/ui"),
    (2, "platform/oauth"),
    (3, "platform/shell"),
    (3, "res"),
    (4, "General"),
    (5, "General/ui"),
    (6, "providers"),
    (7, "relay"),
    (8, "connections"),
    (9, "config"),
    (10, "app"),
    (11, "tools"),
]

# Folders outside the layers: they may include any layer, and no layer
# includes them.
FREE = ["tests", "bench"]

# Layers with no window: they build on a General without the toolkit.
WINDOW_FREE = {"General", "providers", "relay", "connections"}
WINDOW_LAYERS = {"platform/ui", "platform/shell", "General/ui"}

# Internal headers and the layers that may include them.
DETAIL = {
    "platform/ui/detail": {"platform/ui", "platform/shell"},
    "platform/shell/detail": {"platform/shell"},
}

# Headers of the system libraries that only their platform layer includes.
QT_HEADER = re.compile(r"^(Q[A-Z][A-Za-z0-9_]*(\.h)?|Qt[A-Za-z0-9_]*/.*|q[a-z0-9_]+\.h)$")
OPENSSL_HEADER = re.compile(r"^openssl/")
QT_LAYERS = {"platform/ui", "platform/shell"}
OPENSSL_LAYERS = {"platform/tls", "platform/oauth"}
HTTP_HEADER = re.compile(r"^(curl|nlohmann)/")
HTTP_LAYERS = {"platform/oauth"}
GLIB_HEADER = re.compile(r"^(libsecret-?1?/|glib/|gio/|gobject/|glib\.h$|glib-object\.h$)")
GLIB_LAYERS = {"platform/keyring"}

# Test files that include what their layer may not, and why.
ALLOWED = {
    "tests/shell/QtTrayShellTest.cpp": (
        {"qt", "platform/shell/detail"},
        "drives the Qt form of the notification area through Qt's own tray icons",
    ),
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path):
    """The layer folder of a path relative to the root, or None outside them."""
    best = None
    for _, folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def free_of(path):
    for folder in FREE:
        if path.startswith(folder + "/"):
            return folder
    return None


RANK = {folder: rank for rank, folder in LAYERS}


def unit_of(path):
    """The folder that counts for cycles: the layer, or the free folder of the file."""
    layer = layer_of(path)
    if layer is not None:
        return layer
    return os.path.dirname(path)


def sources(root):
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = sorted(
            d for d in dirs
            if not d.startswith(".") and not (rel == "." and d.startswith("build"))
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name))


def resolve(root, including, target, quoted):
    """The included file relative to the root, or None when it is not in the tree."""
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(including), target))
    candidates.append(target)
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def allowed(path, what):
    entry = ALLOWED.get(path)
    return entry is not None and what in entry[0]


def check_file(root, path, breaches, edges):
    layer = layer_of(path)
    free = free_of(path)
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        quoted, target = m.group(1) == '"', m.group(2)
        where = "%s:%d: #include %s" % (path, number, m.group(0).split("include", 1)[1].strip())

        def breach(reason):
            breaches.append(f"{where}: {reason}")

        if QT_HEADER.match(target) and not quoted:
            if layer not in QT_LAYERS and not allowed(path, "qt"):
                breach("Qt is included in platform/ui and platform/shell only")
            continue
        if OPENSSL_HEADER.match(target) and not quoted:
            if layer not in OPENSSL_LAYERS and not allowed(path, "openssl"):
                breach("OpenSSL is included in platform/tls and platform/oauth only")
            continue
        if HTTP_HEADER.match(target) and not quoted:
            if layer not in HTTP_LAYERS and not allowed(path, "http"):
                breach("libcurl and the JSON parser are included in platform/oauth only")
            continue
        if GLIB_HEADER.match(target) and not quoted:
            if layer not in GLIB_LAYERS and not allowed(path, "glib"):
                breach("libsecret and GLib are included in platform/keyring only")
            continue

        included = resolve(root, path, target, quoted)
        if included is None:
            continue
        to_layer = layer_of(included)
        to_free = free_of(included)

        for detail, users in DETAIL.items():
            if included.startswith(detail + "/"):
                if layer not in users and not allowed(path, detail):
                    breach(f"{detail}/ is internal to {' and '.join(sorted(users))}")

        if free is None:
            if to_free is not None:
                breach(f"{to_free}/ is not a layer: no library includes it")
            elif layer is not None and to_layer is not None and to_layer != layer:
                if RANK[to_layer] > RANK[layer]:
                    breach(f"points up: {layer} is below {to_layer}")
                elif RANK[to_layer] == RANK[layer]:
                    breach(f"sideways: {layer} and {to_layer} are siblings")
                elif layer in WINDOW_FREE and to_layer in WINDOW_LAYERS:
                    breach(f"{layer} has no window and does not include {to_layer}")

        a, b = unit_of(path), unit_of(included)
        if a != b:
            edges.setdefault(a, {}).setdefault(b, where)


def cycles(edges):
    """The folder cycles of the graph, each as a list of folders (Tarjan's SCC)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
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
                found.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def check(root):
    breaches, edges = [], {}
    for path in sources(root):
        check_file(root, path, breaches, edges)
    for component in cycles(edges):
        members = set(component)
        breaches.append("folder cycle: " + " <-> ".join(component))
        for a in component:
            for b, where in sorted(edges.get(a, {}).items()):
                if b in members:
                    breaches.append(f"  {where}: {a} -> {b}")
    return breaches


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_includes.py SOURCE_ROOT", file=sys.stderr)
        return 2
    breaches = check(os.path.abspath(argv[1]))
    for line in breaches:
        print(line)
    if breaches:
        print("the includes break the layer order", file=sys.stderr)
        return 1
    print("the includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
