#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine, end to end:
#   1. a release build for the /usr prefix in build/package, then cpack -G DEB;
#   2. the package's metadata (dependencies, each named once; the machine
#      store's folder; the files in their places) and lintian, which must
#      report no error and no warning;
#   3. dpkg -i plus apt-get -f install, as a user installs it;
#   4. the installed corvex, started the way the user unit starts it (no
#      display), relays one mail from swaks to an aiosmtpd server on 127.0.0.1
#      and ends with status 0 on SIGTERM;
#   5. the start-at-login entry the installed program writes names it in
#      TryExec=, so that the desktop skips the entry once the package is gone;
#   6. the package is purged again, which removes /var/lib/corvex (with a
#      store written there) when the package made it, and only then.
# Needs root or sudo (it installs into the system). It refuses to run while a
# corvex package is already installed, so that it never replaces one it did not
# install. Stores, locks and mail live in a temporary folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/sandbox.sh"
build=$top/build/package
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)

say() { echo "== $*"; }
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if dpkg-query -W -f='${Status}' corvex 2>/dev/null | grep -q "installed"; then
    fail "a corvex package is installed already; remove it first (dpkg -r corvex)"
fi

say "Release build for /usr in $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCORVEX_BUILD_TESTS=OFF -DCORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

say "cpack -G DEB"
rm -f "$build"/corvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/corvex_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
deb=${debs[0]}
echo "$deb"

say "Package metadata"
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libsqlite3-0 libssl3 libsecret-1-0 libcurl4 xdg-utils; do
    grep -qw "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
twice=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ +//; s/[ (].*//' | sort | uniq -d)
[ -z "$twice" ] || fail "Depends names ${twice//$'\n'/ } more than once: $depends"
grep -qw network-manager <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "NetworkManager is not suggested"
contents=$(dpkg-deb -c "$deb")
grep -Eq '^drwxr-xr-x root/root .* \./var/lib/corvex/$' <<<"$contents" ||
    fail "the package does not create /var/lib/corvex, owned by root, mode 0755"
for path in ./usr/bin/corvex ./usr/bin/corvex-reg ./usr/share/applications/corvex.desktop \
            ./usr/lib/systemd/user/corvex.service ./usr/share/corvex/corvex.html \
            ./usr/share/doc/corvex/copyright ./usr/share/doc/corvex/changelog.Debian.gz; do
    grep -q " $path\( \|$\)" <<<"$contents" || fail "the package lacks $path"
done
! grep -q ' \./usr/bin/corvex\.html\( \|$\)' <<<"$contents" || fail "the package has a help document in /usr/bin"

say "lintian"
command -v lintian >/dev/null || fail "lintian is not installed (see scripts/packages.txt)"
lint_status=0
lint_report=$(lintian --fail-on error,warning "$deb" 2>&1) || lint_status=$?
[ -z "$lint_report" ] || echo "$lint_report"
[ "$lint_status" = 0 ] || fail "lintian reports errors or warnings for $deb (status $lint_status)"

work=$(mktemp -d)
installed=0
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ "$installed" = 1 ]; then
        "${as_root[@]}" dpkg --purge corvex >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A purge removes the store's folder only when the package made it.
var_lib_before=0
[ ! -e /var/lib/corvex ] || var_lib_before=1

say "dpkg -i and apt-get -f install"
installed=1
"${as_root[@]}" dpkg -i "$deb" || true # missing dependencies leave it unconfigured
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q >/dev/null
[ "$(dpkg-query -W -f='${Status}' corvex)" = "install ok installed" ] || fail "the package did not install"
[ "$(command -v corvex)" = /usr/bin/corvex ] || fail "the menu's Exec=corvex does not find /usr/bin/corvex"
[ "$(stat -c '%U:%G %a' /var/lib/corvex)" = "root:root 755" ] ||
    fail "/var/lib/corvex is $(stat -c '%U:%G %a' /var/lib/corvex), not root:root 755"
for program in /usr/bin/corvex /usr/bin/corvex-reg; do # stripped, with the version block kept
    readelf -S "$program" | grep -q '\.corvex\.version' || fail "$program lost its version block"
done

say "One mail through the installed corvex, without a display"
sandbox_enter "$work"
sandbox_headless

wait_for_port() { # wait_for_port PORT: until something listens on 127.0.0.1:PORT
    /usr/bin/python3 - "$1" <<'EOF'
import socket, sys, time
deadline = time.time() + 30
while True:
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5).close()
        break
    except OSError:
        if time.time() > deadline:
            sys.exit("nothing listens on port " + sys.argv[1])
        time.sleep(0.1)
EOF
}

server_port=$(free_port)
# The provider's server: every message it receives is appended to mail.txt.
/usr/bin/python3 - "$server_port" "$work/mail.txt" >"$work/server.log" 2>&1 <<'EOF' &
import asyncio, sys
from aiosmtpd.controller import Controller

class Keep:
    async def handle_DATA(self, server, session, envelope):
        with open(sys.argv[2], "ab") as f:
            f.write(envelope.content + b"\n")
        return "250 OK"

controller = Controller(Keep(), hostname="127.0.0.1", port=int(sys.argv[1]))
controller.start()
asyncio.new_event_loop().run_forever()
EOF
pids+=($!)
wait_for_port "$server_port"

local_port=$(free_port)
cat >"$work/setup.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex]
"Local Port"=dword:$(printf '%08x' "$local_port")
"Current Provider"="Package test"

[HKEY_CURRENT_USER\\SOFTWARE\\Halvane Software\\Corvex\\Providers\\Package test]
"Server"="127.0.0.1"
"Port"=dword:$(printf '%08x' "$server_port")
"AutoSelType"=dword:00000001
"Sequence"=dword:00000000
EOF
/usr/bin/corvex-reg import "$work/setup.reg"

# The command line of the installed user unit: its environment, then its command.
read -r -a unit_line <<<"$(sed -n 's/^Environment=//p; s/^ExecStart=//p' /usr/lib/systemd/user/corvex.service | tr '\n' ' ')"
env "${unit_line[@]}" 2>"$work/corvex.log" &
corvex_pid=$!
pids+=("$corvex_pid")
wait_for_port "$local_port" || { cat "$work/corvex.log" >&2; fail "the installed corvex does not listen"; }

token="corvex-package-test-$$-$RANDOM"
swaks --server 127.0.0.1 --port "$local_port" --from sender@example.com --to rcpt@example.com \
      --header "Subject: $token" --body "sent through the installed package" >"$work/swaks.log" 2>&1 ||
    { cat "$work/swaks.log" "$work/corvex.log" >&2; fail "swaks could not send through corvex"; }
grep -q "Subject: $token" "$work/mail.txt" 2>/dev/null ||
    { cat "$work/swaks.log" "$work/server.log" >&2; fail "the mail did not reach the server"; }
echo "relayed: Subject: $token"

kill -TERM "$corvex_pid"
status=0
wait "$corvex_pid" || status=$?
[ "$status" = 0 ] || { cat "$work/corvex.log" >&2; fail "SIGTERM ended corvex with status $status"; }

say "The start-at-login entry names the program in TryExec="
/usr/bin/corvex-reg add 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' \
    Corvex --sz /usr/bin/corvex
entry=$CORVEX_AUTOSTART_DIR/Corvex.desktop
[ -f "$entry" ] || fail "no start-at-login entry at $entry"
grep -qx 'TryExec=/usr/bin/corvex' "$entry" || { cat "$entry" >&2; fail "the entry has no TryExec=/usr/bin/corvex"; }

say "A shared provider in the machine-wide store"
cat >"$work/shared.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Halvane Software\Corvex\Providers\Package test shared]
"Server"="127.0.0.1"
"Port"=dword:00000019
EOF
"${as_root[@]}" env -u CORVEX_REGISTRY_MACHINE /usr/bin/corvex-reg import "$work/shared.reg"
[ -f /var/lib/corvex/registry.db ] || fail "the shared provider did not go to /var/lib/corvex/registry.db"

say "dpkg --purge"
"${as_root[@]}" dpkg --purge corvex >/dev/null
installed=0
[ ! -e /usr/bin/corvex ] || fail "/usr/bin/corvex is still there after the purge"
[ ! -e "$(sed -n 's/^TryExec=//p' "$entry")" ] || fail "the entry's TryExec= program is still there"
if [ "$var_lib_before" = 0 ]; then
    [ ! -e /var/lib/corvex ] || fail "/var/lib/corvex, made by the package, is still there after the purge"
else
    [ -d /var/lib/corvex ] || fail "/var/lib/corvex was there before the package, and the purge removed it"
    echo "(/var/lib/corvex was there before the package: kept, as it should be)"
fi
say "Package test passed"
