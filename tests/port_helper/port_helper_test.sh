#!/usr/bin/env bash
# The port helper with a real file capability, on a copy in a temporary folder
# beside a copy of the socket library (where the library looks for it), in a
# network namespace of its own so that the mail ports are free. Needs root (to
# set the capability and to change to the user nobody); status 77: skipped.
#   port_helper_test.sh lend       a normal user's corvex on port 25: it gets
#                                  the port from the helper, relays, holds no
#                                  capability itself, and SIGTERM ends it
#   port_helper_test.sh preload    code the user has corvex load runs without
#                                  the capability; the helper loads none of it
#   port_helper_test.sh refusals   what the helper lends and what it refuses
#   port_helper_test.sh elevated   a corvex given a capability anyway clears the
#                                  toolkit's and the desktop's loader variables
#                                  before anything starts, and says so
# The environment (set by CTest) names the built programs and libraries.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*" >&2
    exit 77
}

[ "$(id -u)" = 0 ] || skip "setting a capability and changing to another user need root"
command -v setcap >/dev/null || skip "setcap is not installed"
if [ -z "${CORVEX_IN_NETNS:-}" ]; then
    exec unshare --net env CORVEX_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
chmod 0755 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 0755 "$work/lib"
cp "$CORVEX_BUILT_SOCKETS" "$CORVEX_BUILT_HELPER" "$CORVEX_PORT_GRAB" "$work/lib/"
helper=$work/lib/$(basename "$CORVEX_BUILT_HELPER")
sockets=$work/lib/$(basename "$CORVEX_BUILT_SOCKETS")
grab=$work/lib/$(basename "$CORVEX_PORT_GRAB")
setcap cap_net_bind_service=+ep "$helper" 2>/dev/null ||
    skip "the file system of $work keeps no file capabilities"

# The user's own folder: home, settings, runtime folder, stores.
home=$work/home
mkdir -m 0700 -p "$home/config" "$home/run"
chown -R nobody:nogroup "$home"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config"
    XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}"
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" TSAN_OPTIONS="${TSAN_OPTIONS:-}")

# set_local_port N: nobody's settings say port N.
set_local_port() {
    CORVEX_REGISTRY_USER=$home/config/corvex/registry.db "$CORVEX_REG" add \
        'HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex' 'Local Port' --dword "$1" >/dev/null
    chown -R nobody:nogroup "$home/config"
}

# first_line PORT: the first line the server on 127.0.0.1:PORT sends.
first_line() {
    /usr/bin/python3 - "$1" <<'PY'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20) as s:
    print(s.makefile("rb").readline().decode().rstrip("\r\n"))
PY
}

# start_corvex [VAR=VALUE...]: nobody's corvex, headless, on the copied socket
# library; waits for its start line (or its end) and sets $corvex to its pid.
start_corvex() {
    "${as_nobody[@]}" CORVEX_SOCKET_LIBRARY="$sockets" "$@" "$CORVEX_PROGRAM" 2>"$work/stderr" &
    corvex=$!
    pids+=("$corvex")
    local _
    for _ in $(seq 300); do
        grep -q "relaying on port" "$work/stderr" && return 0
        kill -0 "$corvex" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/stderr" >&2
    fail "corvex did not start relaying"
}

# stop_corvex: SIGTERM ends it with status 0.
stop_corvex() {
    kill -TERM "$corvex"
    local status=0
    wait "$corvex" || status=$?
    [ "$status" = 0 ] || { cat "$work/stderr" >&2; fail "SIGTERM ended corvex with status $status"; }
}

# capabilities PID: the permitted and effective sets, "CapPrm CapEff".
capabilities() {
    awk '/^CapPrm:/ { p = $2 } /^CapEff:/ { e = $2 } END { print p, e }' "/proc/$1/status"
}

check_lend() {
    start_corvex
    grep -q "relaying on port 25 " "$work/stderr" || fail "corvex does not relay on port 25: $(cat "$work/stderr")"
    local reply
    reply=$(first_line 25)
    [ "$reply" = "421 Server temporarily unavailable.  Try again later." ] ||
        fail "unexpected reply on port 25: $reply"
    [ "$(capabilities "$corvex")" = "0000000000000000 0000000000000000" ] ||
        fail "corvex holds capabilities: $(capabilities "$corvex")"
    stop_corvex
}

check_preload() {
    local preload=(LD_PRELOAD="$grab" CORVEX_TEST_GRAB_PORT=99 CORVEX_TEST_MARKER="$work/marker"
        CORVEX_TEST_GRAB_IN=corvex)
    local sanitized=()
    # A sanitizer runtime wants to come first; the preloaded library is plain.
    [ -z "$CORVEX_SANITIZE" ] || sanitized=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
    touch "$work/marker" && chmod 0666 "$work/marker"
    start_corvex "${preload[@]}" "${sanitized[@]}"
    [ "$(cat "$work/marker")" = refused ] ||
        fail "code loaded into corvex could listen on port 99: $(cat "$work/marker")"
    [ "$(first_line 25)" = "421 Server temporarily unavailable.  Try again later." ] ||
        fail "corvex lost port 25 with the preloaded library"
    stop_corvex

    rm -f "$work/marker"
    local answer
    answer=$("${as_nobody[@]}" "${preload[@]}" CORVEX_TEST_GRAB_IN=corvex-bind \
        /usr/bin/python3 "$CORVEX_HELPER_CLIENT" "$helper" 465 \
        2>"$work/helper.stderr") || fail "the helper client failed: $(cat "$work/helper.stderr")"
    [ "$answer" = "lent 465" ] || fail "the helper answered \"$answer\": $(cat "$work/helper.stderr")"
    [ ! -e "$work/marker" ] || fail "the helper loaded the preloaded library ($(cat "$work/marker"))"
}

check_refusals() {
    # name | settings port | port | family | run the helper as another user | answer | its line
    local rows=(
        "mail port 25|0|25|4|no|lent 25|"
        "mail port 465 over IPv6|0|465|6|no|lent 465|"
        "mail port 587|0|587|4|no|lent 587|"
        "the settings' port|99|99|4|no|lent 99|"
        "an arbitrary port|0|99|4|no|refused 13 status 1|corvex-bind: refused: port 99 is neither a mail port (25, 465, 587) nor the local port of your settings"
        "another port than the settings'|2525|99|4|no|refused 13 status 1|corvex-bind: refused: port 99 is neither a mail port (25, 465, 587) nor the local port of your settings"
        "no port|0|0|4|no|refused 13 status 1|corvex-bind: refused: 0 is not a port"
        "another user|0|25|4|yes|refused 1 status 1|corvex-bind: refused: the caller (user 0) is not the user who started this helper (user $(id -u nobody))"
    )
    local row name settings port family other expected line answer
    for row in "${rows[@]}"; do
        IFS='|' read -r name settings port family other expected line <<<"$row"
        rm -rf "$home/config/corvex"
        [ "$settings" = 0 ] || set_local_port "$settings"
        if [ "$other" = yes ]; then
            # The caller is root; the helper runs as nobody.
            answer=$(/usr/bin/python3 "$CORVEX_HELPER_CLIENT" "$helper" "$port" "$family" \
                "${as_nobody[@]}" 2>"$work/helper.stderr") || true
        else
            answer=$("${as_nobody[@]}" /usr/bin/python3 "$CORVEX_HELPER_CLIENT" "$helper" "$port" \
                "$family" 2>"$work/helper.stderr") || true
        fi
        [ "$answer" = "$expected" ] ||
            fail "$name: the helper answered \"$answer\", not \"$expected\": $(cat "$work/helper.stderr")"
        if [ -n "$line" ]; then
            grep -qxF "$line" "$work/helper.stderr" ||
                fail "$name: the helper's line is not \"$line\": $(cat "$work/helper.stderr")"
        fi
    done
}

check_elevated() {
    local program=$work/lib/corvex
    cp "$CORVEX_PROGRAM" "$program"
    setcap cap_net_bind_service=+ep "$program"
    local out err
    out=$("${as_nobody[@]}" QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=grab \
        QML2_IMPORT_PATH="$work/qml" XDG_DATA_DIRS="$work/share" XDG_CONFIG_DIRS="$work/etc" \
        GTK_PATH="$work/gtk" GIO_EXTRA_MODULES="$work/gio" FONTCONFIG_FILE="$work/fonts.conf" \
        LD_CORVEX_TEST=1 "$program" --version 2>"$work/stderr") ||
        fail "the elevated corvex --version failed: $(cat "$work/stderr")"
    err=$(cat "$work/stderr")
    local cleared="QT_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS, QML2_IMPORT_PATH, XDG_DATA_DIRS, XDG_CONFIG_DIRS, GTK_PATH, GIO_EXTRA_MODULES, FONTCONFIG_FILE, LD_CORVEX_TEST"
    local expected="corvex: runs with more privileges than its user (a file capability or set-user-ID), so it cleared what the toolkit and the desktop libraries would load from ($cleared).  Give the capability to corvex-bind, never to corvex (see corvex(1))."
    [ "$err" = "$expected" ] || fail "the elevated corvex said \"$err\", not \"$expected\""
    [ "${out%%$'\n'*}" = "Corvex 1.1" ] || fail "the elevated corvex --version printed \"$out\""
}

case "${1:-}" in
lend) check_lend ;;
preload) check_preload ;;
refusals) check_refusals ;;
elevated) check_elevated ;;
*) echo "usage: $0 lend|preload|refusals|elevated" >&2; exit 2 ;;
esac
