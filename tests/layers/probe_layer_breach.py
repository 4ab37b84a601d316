#!/usr/bin/python3
"""The build itself stops a layer from including Qt.

Usage: probe_layer_breach.py BUILD_DIR SOURCE_ROOT

For each layer above the window framework, takes the command with which the
build compiles one of that layer's own sources (from BUILD_DIR's
compile_commands.json) and compiles two probes with it, syntax only:

  - the layer's source as it is: must compile, so the command is sound;
  - a source of that layer that includes <QWidget>, and one that includes a
    detail header of platform/ui: each must fail, and the compiler must say
    that the Qt header is not found.

So a Qt include in these layers fails to build; it does not depend on anyone
reading the includes. Exit status 0 when every probe went as expected.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# The layers whose sources compile without Qt's include paths.
LAYERS = ["General", "General/ui", "providers", "relay", "connections", "config", "app"]

# (name, text of the probe, the Qt header that the compiler must not find:
# a pattern of the message of either compiler)
BREACHES = [
    ("qt", "#include <QWidget>\nint probe() { return sizeof(QWidget); }\n", "QWidget"),
    ("detail", '#include "platform/ui/detail/WindowRecord.h"\n', "Q[A-Za-z]+"),
]


def not_found(header, stderr):
    return re.search(r"\b%s: No such file or directory|'%s' file not found" % (header, header),
                     stderr) is not None


def command_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def syntax_only(args, source):
    """The compile command with its source, output and dependency file replaced."""
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg.startswith(("-o", "-MF", "-MT", "-MQ")) and len(arg) > 2:
            continue
        if not arg.startswith("-") and arg.endswith((".cpp", ".cc", ".c")):
            continue
        out.append(arg)
    return out + ["-fsyntax-only", source]


def main(argv):
    if len(argv) != 3:
        print("usage: probe_layer_breach.py BUILD_DIR SOURCE_ROOT", file=sys.stderr)
        return 2
    build, root = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    database = os.path.join(build, "compile_commands.json")
    if not os.path.isfile(database):
        print(f"{database} is missing: the build exports its compile commands", file=sys.stderr)
        return 1
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)

    failures = []
    with tempfile.TemporaryDirectory(prefix="corvex-probe-") as scratch:
        for layer in LAYERS:
            folder = os.path.join(root, layer)
            own = sorted(
                (e for e in entries
                 if os.path.dirname(os.path.join(e["directory"], e["file"])) == folder),
                key=lambda e: e["file"])
            if not own:
                failures.append(f"{layer}: no source of the layer in {database}")
                continue
            entry = own[0]
            args = command_of(entry)
            source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))

            control = subprocess.run(syntax_only(args, source), cwd=entry["directory"],
                                     capture_output=True, text=True)
            if control.returncode != 0:
                failures.append(f"{layer}: {source} does not compile with its own command:\n"
                                f"{control.stderr}")
                continue

            for name, text, message in BREACHES:
                probe = os.path.join(scratch, layer.replace("/", "_") + "_" + name + ".cpp")
                with open(probe, "w", encoding="utf-8") as f:
                    f.write(text)
                result = subprocess.run(syntax_only(args, probe), cwd=entry["directory"],
                                        capture_output=True, text=True)
                if result.returncode == 0:
                    failures.append(f"{layer}: a source with {text.splitlines()[0]} compiles")
                elif not not_found(message, result.stderr):
                    failures.append(f"{layer}: {text.splitlines()[0]} failed for another reason:\n"
                                    f"{result.stderr}")
                else:
                    print(f"{layer}: {text.splitlines()[0]} does not compile "
                          f"(flags of {os.path.relpath(source, root)})")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
