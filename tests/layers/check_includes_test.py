#!/usr/bin/python3
"""The include-graph check against a small tree with one breach of each kind.

Usage: check_includes_test.py

Builds a tree that keeps the layer order in a temporary folder and runs the
check over it, which must report nothing. Then for each case a fresh tree with
the case's files planted: the check must fail and report exactly the case's
lines (besides the folder cycle that an upward include closes, which only the
cycle case compares). Exit status 0 when every case holds.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_includes.py")

# (file, text) of a tree that keeps the layer order.
CLEAN = [
    ("platform/core/WinTypes.h", "#pragma once\n#include <cstdint>\n"),
    ("platform/tls/TlsSession.h", "#pragma once\n"),
    ("platform/tls/TlsSession.cpp", '#include "platform/core/WinTypes.h"\n#include <openssl/ssl.h>\n'),
    ("platform/oauth/HttpPost.cpp", '#include <curl/curl.h>\n#include <openssl/sha.h>\n#include <nlohmann/json.hpp>\n'),
    ("platform/keyring/KeyringService.cpp", '#include "platform/core/WinTypes.h"\n#include <libsecret/secret.h>\n'),
    ("platform/ui/detail/WindowRecord.h", "#pragma once\n#include <QWidget>\n"),
    ("platform/ui/CWnd.h", '#pragma once\n#include "platform/core/WinTypes.h"\n'),
    ("platform/ui/CWnd.cpp", '#include "platform/ui/CWnd.h"\n#include "platform/ui/detail/WindowRecord.h"\n'),
    ("platform/shell/detail/QtTrayShell.h", '#pragma once\n#include "platform/ui/detail/WindowRecord.h"\n'),
    ("platform/shell/TrayShell.cpp", '#include "platform/shell/detail/QtTrayShell.h"\n'),
    ("res/StringIds.h", '#pragma once\n#include "platform/core/WinTypes.h"\n'),
    ("res/AppResources.h", '#pragma once\n#include "platform/ui/CWnd.h"\n'),
    ("General/KySet.h", '#pragma once\n#include "platform/core/WinTypes.h"\n'),
    ("General/ui/KyTrayIcon.h", '#pragma once\n#include "General/KySet.h"\n#include "platform/ui/CWnd.h"\n'),
    ("relay/XferThread.cpp", '#include "General/KySet.h"\n#include "res/StringIds.h"\n'),
    ("app/main.cpp", '#include "General/ui/KyTrayIcon.h"\n#include "relay/XferThread.h"\n'),
    ("relay/XferThread.h", "#pragma once\n"),
    ("tests/tray/Tray.cpp", '#include "General/ui/KyTrayIcon.h"\n#include "tests/support/Env.h"\n'),
    ("tests/support/Env.h", '#pragma once\n#include "app/main.h"\n'),
    ("app/main.h", "#pragma once\n"),
    ("tests/shell/QtTrayShellTest.cpp", '#include <QSystemTrayIcon>\n#include "platform/shell/detail/QtTrayShell.h"\n'),
    ("build/dev/generated.cpp", "#include <QWidget>\n"),  # build folders are not read
    ("docs/example.cpp", '// #include <QWidget> in a comment is no include\n'),
]

# (files, expected report lines): each case plants one breach in the clean tree.
CASES = [
    ([("relay/UsesQt.cpp", "#include <QWidget>\n")],
     ["relay/UsesQt.cpp:1: #include <QWidget>: Qt is included in platform/ui and platform/shell only"]),
    ([("app/UsesQtFolder.cpp", "\n#include <QtWidgets/QLabel>\n")],
     ["app/UsesQtFolder.cpp:2: #include <QtWidgets/QLabel>: Qt is included in platform/ui and platform/shell only"]),
    ([("tests/relay/QtTest.cpp", "#include <QString>\n")],
     ["tests/relay/QtTest.cpp:1: #include <QString>: Qt is included in platform/ui and platform/shell only"]),
    ([("relay/Tls.cpp", "#include <openssl/err.h>\n")],
     ["relay/Tls.cpp:1: #include <openssl/err.h>: OpenSSL is included in platform/tls and platform/oauth only"]),
    ([("relay/Http.cpp", "#include <curl/curl.h>\n#include <nlohmann/json.hpp>\n")],
     ["relay/Http.cpp:1: #include <curl/curl.h>: libcurl and the JSON parser are included in platform/oauth only",
      "relay/Http.cpp:2: #include <nlohmann/json.hpp>: libcurl and the JSON parser are included in platform/oauth only"]),
    ([("providers/Keyring.cpp", "#include <libsecret/secret.h>\n#include <glib.h>\n#include <gio/gio.h>\n")],
     ["providers/Keyring.cpp:1: #include <libsecret/secret.h>: libsecret and GLib are included in platform/keyring only",
      "providers/Keyring.cpp:2: #include <glib.h>: libsecret and GLib are included in platform/keyring only",
      "providers/Keyring.cpp:3: #include <gio/gio.h>: libsecret and GLib are included in platform/keyring only"]),
    ([("platform/core/Up.h", '#pragma once\n#include "relay/XferThread.h"\n')],
     ['platform/core/Up.h:2: #include "relay/XferThread.h": points up: platform/core is below relay']),
    ([("platform/net/Side.cpp", '#include "platform/tls/TlsSession.h"\n')],
     ['platform/net/Side.cpp:1: #include "platform/tls/TlsSession.h": sideways: platform/net and platform/tls are siblings']),
    ([("relay/Window.cpp", '#include "platform/ui/CWnd.h"\n')],
     ['relay/Window.cpp:1: #include "platform/ui/CWnd.h": relay has no window and does not include platform/ui']),
    ([("General/Tray.cpp", '#include "General/ui/KyTrayIcon.h"\n')],
     ['General/Tray.cpp:1: #include "General/ui/KyTrayIcon.h": points up: General is below General/ui']),
    ([("providers/Tray.cpp", '#include "General/ui/KyTrayIcon.h"\n')],
     ['providers/Tray.cpp:1: #include "General/ui/KyTrayIcon.h": providers has no window and does not include General/ui']),
    ([("config/Record.cpp", '#include "platform/ui/detail/WindowRecord.h"\n')],
     ['config/Record.cpp:1: #include "platform/ui/detail/WindowRecord.h": platform/ui/detail/ is internal to platform/shell and platform/ui']),
    ([("platform/ui/Tray.cpp", '#include "platform/shell/detail/QtTrayShell.h"\n')],
     ['platform/ui/Tray.cpp:1: #include "platform/shell/detail/QtTrayShell.h": platform/shell/detail/ is internal to platform/shell',
      'platform/ui/Tray.cpp:1: #include "platform/shell/detail/QtTrayShell.h": points up: platform/ui is below platform/shell']),
    ([("tests/app/Record.cpp", '#include "platform/ui/detail/WindowRecord.h"\n')],
     ['tests/app/Record.cpp:1: #include "platform/ui/detail/WindowRecord.h": platform/ui/detail/ is internal to platform/shell and platform/ui']),
    ([("app/TestOnly.cpp", '#include "tests/support/Env.h"\n')],
     ['app/TestOnly.cpp:1: #include "tests/support/Env.h": tests/ is not a layer: no library includes it']),
    ([("tests/a/A.h", '#pragma once\n#include "tests/b/B.h"\n'),
      ("tests/b/B.h", '#pragma once\n#include "tests/a/A.h"\n')],
     ["folder cycle: tests/a <-> tests/b",
      '  tests/a/A.h:2: #include "tests/b/B.h": tests/a -> tests/b',
      '  tests/b/B.h:2: #include "tests/a/A.h": tests/b -> tests/a']),
]


def write(root, files):
    for name, text in files:
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    lines = [l for l in result.stdout.splitlines() if l != "the includes follow the layer order"]
    return result.returncode, lines


def is_cycle_line(line):
    return line.startswith("folder cycle") or line.startswith("  ")


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="corvex-layers-") as root:
        write(root, CLEAN)
        rc, lines = run(root)
        if rc != 0 or lines:
            failures.append(f"clean tree: status {rc}, report {lines}")
    for files, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="corvex-layers-") as root:
            write(root, CLEAN + files)
            rc, lines = run(root)
        if not any(is_cycle_line(l) for l in expected):
            lines = [l for l in lines if not is_cycle_line(l)]
        case = files[0][0]
        if rc != 1:
            failures.append(f"{case}: status {rc}, not 1")
        failures += [f"{case}: not reported: {l}" for l in expected if l not in lines]
        failures += [f"{case}: reported, not planted: {l}" for l in lines if l not in expected]
    for failure in failures:
        print(failure)
    if not failures:
        print(f"each of the {len(CASES)} planted breaches was reported, and nothing else")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
