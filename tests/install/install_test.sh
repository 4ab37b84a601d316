#!/usr/bin/env bash
# Checks of the installed tree; see CMakeLists.txt beside this file.
#   install_test.sh files|runs|port25|pages|unit
# The environment (set by CTest) names the build, the temporary prefix and the
# install folders the build was configured with. Status 77: skipped.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/sandbox.sh"

prefix=$CORVEX_TEST_PREFIX
bin=$prefix/$CORVEX_BINDIR
socketlib=$CORVEX_LIBDIR/corvex/libcorvex-sockets.so
unit=$prefix/lib/systemd/user/corvex.service
man1=$prefix/$CORVEX_MANDIR/man1
# Where the service manager looks for a command given without a folder.
unit_search_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*" >&2
    exit 77
}

# ---- files ---------------------------------------------------------------
png_size() { # the width and height of a PNG file, "WxH"
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

check_files() {
    rm -rf "$prefix"
    "$CMAKE_COMMAND" --install "$CORVEX_BUILD_DIR" --prefix "$prefix" >/dev/null

    local f
    for f in "$CORVEX_BINDIR/corvex" "$CORVEX_BINDIR/corvex-reg"; do
        [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || fail "$f is not an installed program"
    done
    [ -f "$prefix/$socketlib" ] || fail "the socket library is not at $socketlib"
    for f in "$CORVEX_DATADIR/applications/corvex.desktop" \
             "$CORVEX_DATADIR/icons/hicolor/scalable/apps/corvex.svg" \
             "$CORVEX_MANDIR/man1/corvex.1.gz" "$CORVEX_MANDIR/man1/corvex-reg.1.gz" \
             "$CORVEX_DATADIR/doc/corvex/copyright" lib/systemd/user/corvex.service; do
        [ -f "$prefix/$f" ] || fail "$f is missing"
    done
    local size
    for size in 16 32 48 128; do
        f=$prefix/$CORVEX_DATADIR/icons/hicolor/${size}x${size}/apps/corvex.png
        [ -f "$f" ] || fail "the ${size}-pixel icon is missing"
        [ "$(png_size "$f")" = "${size}x${size}" ] || fail "$f is $(png_size "$f"), not ${size}x${size}"
    done

    # The menu entry: what the desktop needs to list and start the program.
    local desktop=$prefix/$CORVEX_DATADIR/applications/corvex.desktop
    local line
    for line in "Name=Corvex" "Exec=corvex" "Icon=corvex" "Type=Application"; do
        grep -qx "$line" "$desktop" || fail "corvex.desktop lacks $line"
    done
    grep -Eq '^Categories=(.*;)?Network;' "$desktop" || fail "corvex.desktop is not in the Network category"
    grep -Eq '^Comment=.' "$desktop" || fail "corvex.desktop has no Comment"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "corvex.desktop does not validate"
    fi

    # An installed help viewer finds the guide in the data folder, with the
    # topics the help menu and F1 ask for; bin/ holds no document.
    local guide=$prefix/$CORVEX_DATADIR/corvex/corvex.html
    [ -f "$guide" ] || fail "no help document at $guide"
    [ ! -e "$bin/corvex.html" ] && [ ! -L "$bin/corvex.html" ] || fail "a help document is in $bin"
    local anchor
    for anchor in contents introduction ctx-131174 ctx-131201 ctx-131202 ctx-131203; do
        grep -q "id=\"$anchor\"" "$guide" || fail "the help document has no topic #$anchor"
    done
}

# ---- runs ----------------------------------------------------------------
# The first line a client gets from 127.0.0.1:port, waiting up to 20 s for the
# listener to come up.
first_line() {
    /usr/bin/python3 - "$1" <<'EOF'
import socket, sys, time
port = int(sys.argv[1])
deadline = time.time() + 20
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        break
    except OSError:
        if time.time() > deadline:
            sys.exit("nothing listens on port %d" % port)
        time.sleep(0.1)
print(s.makefile("rb").readline().decode().rstrip("\r\n"))
EOF
}

# The unit's command line, as "NAME=VALUE ... command": its Environment= lines
# followed by its ExecStart=.
unit_command_line() {
    local env cmd
    env=$(sed -n 's/^Environment=//p' "$unit" | tr '\n' ' ')
    cmd=$(sed -n 's/^ExecStart=//p' "$unit")
    [ -n "$cmd" ] || fail "the unit has no ExecStart="
    echo "$env$cmd"
}

# Re-runs this script's check $1 in a private mount namespace in which the test
# prefix is mounted where the build was configured to install: the installed
# programs look for their files there. Returns only inside the namespace.
enter_installed_tree() {
    configured=$CORVEX_CONFIGURED_PREFIX
    case "$configured" in
    /usr | / | "") skip "the build is configured for $configured; mounting the test prefix there would hide the system" ;;
    esac
    [ -d "$configured" ] || skip "$configured does not exist to mount the test prefix on"
    if [ "${CORVEX_IN_NAMESPACE:-}" != 1 ]; then
        local unshare=(unshare --mount)
        [ "$(id -u)" = 0 ] || unshare+=(--map-root-user)
        "${unshare[@]}" true 2>/dev/null || skip "no private mount namespace here"
        CORVEX_IN_NAMESPACE=1 exec "${unshare[@]}" bash "$0" "$1"
    fi
    mount --make-rprivate /
    mount --bind "$prefix" "$configured"
}

# Temporary stores, locks and home for the programs started by a check.
use_temporary_stores() {
    work=$(mktemp -d)
    chmod 0755 "$work"
    trap 'rm -rf "$work"' EXIT
    sandbox_enter "$work"
    sandbox_headless
}

check_runs() {
    enter_installed_tree runs
    use_temporary_stores

    local reg=$configured/$CORVEX_BINDIR/corvex-reg
    local key='HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex'
    local port
    port=$(free_port)
    "$reg" add "$key" "Local Port" --dword "$port" || fail "corvex-reg cannot set the local port"

    # The service manager accepts the unit as installed (its command found).
    if command -v systemd-analyze >/dev/null; then
        systemd-analyze verify "$configured/lib/systemd/user/corvex.service" ||
            fail "systemd-analyze does not accept corvex.service"
    fi

    # Started the way the service manager starts it: the unit's environment and
    # its command, found through the service manager's search path.
    local -a line
    read -r -a line <<<"$(unit_command_line)"
    PATH=$unit_search_path env "${line[@]}" 2>"$work/stderr" &
    local pid=$!

    # No provider is chosen: the relay answers with its try-later line, which it
    # can only do through the socket library.
    local reply
    reply=$(first_line "$port") || { kill "$pid" 2>/dev/null || true; cat "$work/stderr" >&2; fail "the installed corvex does not listen"; }
    [ "$reply" = "421 Server temporarily unavailable.  Try again later." ] || fail "unexpected reply: $reply"
    local exe
    exe=$(readlink "/proc/$pid/exe")
    [ "$exe" = "$configured/$CORVEX_BINDIR/corvex" ] || fail "the unit started $exe"
    grep -q " $configured/$socketlib\$" "/proc/$pid/maps" ||
        fail "corvex did not load $configured/$socketlib"

    # "Run at user login" writes the installed program's path; the entry's icon
    # is one the package installs.
    "$reg" add 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' Corvex \
        --sz "$configured/$CORVEX_BINDIR/corvex" || fail "corvex-reg cannot write the Run value"
    local icon
    icon=$(sed -n 's/^Icon=//p' "$CORVEX_AUTOSTART_DIR/Corvex.desktop")
    [ -f "$configured/$CORVEX_DATADIR/icons/hicolor/48x48/apps/$icon.png" ] ||
        fail "the autostart entry's icon \"$icon\" is not installed"

    # Its registry paths come from its own version block.
    "$reg" query "$key" | grep -q "Current Provider" ||
        fail "corvex wrote no settings under $key: it did not read its version block"

    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$work/stderr" >&2; fail "SIGTERM ended corvex with status $status"; }
}

# A normal user's first start: no settings, so the local port is the "smtp"
# service's, 25, which only privileged programs may open. The relay says so
# with its message, which names both mends, and, having no display, ends with
# status 1 for the service manager to try again.
check_port25() {
    [ "$(id -u)" = 0 ] || skip "changing to a normal user needs root"
    local unprivileged
    unprivileged=$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)
    [ "$unprivileged" -gt 25 ] || skip "this machine lets every user open port 25"
    getent services smtp >/dev/null || skip "the services database has no smtp entry"
    enter_installed_tree port25
    use_temporary_stores
    chown -R nobody "$work"

    local program
    program=$(readlink -f "$configured/$CORVEX_BINDIR/corvex")
    local status=0
    timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
        env QT_QPA_PLATFORM=offscreen "$configured/$CORVEX_BINDIR/corvex" 2>"$work/stderr" ||
        status=$?
    local expected
    expected=$(printf '%s\n\n    %s\n\n%s' \
        "Corvex: Unable to start the local server: only privileged programs may listen on port 25.  Either choose a port above 1023, such as 2525, on the Options page of the setup and use the same port in the mail programs, or have the administrator give Corvex the right to listen on it:" \
        "sudo setcap cap_net_bind_service=+ep $program" \
        "then quit Corvex and start it again (Restart is not enough, as the right takes effect when the program starts).")
    [ "$(cat "$work/stderr")" = "$expected" ] || { cat "$work/stderr" >&2; fail "not the message about the privileged port"; }
    [ "$status" = 1 ] || fail "the corvex that cannot open its port ended with status $status, not 1"
}

# ---- pages ---------------------------------------------------------------
check_pages() {
    local page text warnings
    for page in corvex corvex-reg; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man1/$page.1.gz" 2>&1 >/dev/null) ||
            fail "man -l $page.1.gz failed"
        [ -z "$warnings" ] || fail "$page.1 has formatting warnings: $warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man1/$page.1.gz" 2>/dev/null | col -b)
        grep -q "^NAME" <<<"$text" || fail "$page.1 renders without a NAME section"
        grep -q "$page - " <<<"$text" || fail "$page.1 does not name $page"
    done
    # What the issue asks corvex(1) to tell.
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man1/corvex.1.gz" 2>/dev/null | col -b)
    local topic
    for topic in -config CORVEX_REGISTRY_USER CORVEX_REGISTRY_MACHINE CORVEX_RUNTIME_DIR \
                 CORVEX_AUTOSTART_DIR FILES SIGNALS SIGTERM "EXIT STATUS" cap_net_bind_service; do
        grep -qF -- "$topic" <<<"$text" || fail "corvex(1) does not mention $topic"
    done

    local help
    help=$("$bin/corvex-reg" --help) || fail "corvex-reg --help failed"
    local command
    for command in query add delete export import; do
        grep -qw "$command" <<<"$help" || fail "corvex-reg --help does not mention $command"
    done

    local program version
    for program in corvex corvex-reg; do
        version=$("$CORVEX_VERSION_PROBE" "$bin/$program") || fail "the installed $program has no version block"
        [ "$version" = "Corvex $CORVEX_EXPECTED_VERSION" ] || fail "$program's version block says $version"
    done
}

# ---- unit ----------------------------------------------------------------
check_unit() {
    local line text
    line=$(unit_command_line)
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man1/corvex.1.gz" 2>/dev/null | col -b)
    grep -qxE "[[:space:]]*$(sed 's/[][\.*^$]/\\&/g' <<<"$line")[[:space:]]*" <<<"$text" ||
        fail "corvex(1) does not document the unit's command line: $line"
    # Stopping the unit must reach corvex as SIGTERM, which ends it cleanly.
    local signal
    signal=$(sed -n 's/^KillSignal=//p' "$unit")
    [ -z "$signal" ] || [ "$signal" = SIGTERM ] || fail "the unit stops corvex with $signal"
    grep -qx "Type=simple" "$unit" || fail "the unit is not a simple service"
}

case "${1:-}" in
files) check_files ;;
runs) check_runs ;;
port25) check_port25 ;;
pages) check_pages ;;
unit) check_unit ;;
*) echo "usage: $0 files|runs|port25|pages|unit" >&2; exit 2 ;;
esac
