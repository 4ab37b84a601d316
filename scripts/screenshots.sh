#!/usr/bin/env bash
# Takes the README's screenshots of the real program under a virtual X server:
#   docs/screenshots/main-window.png      the main window
#   docs/screenshots/options.png          the setup sheet's Options page
#   docs/screenshots/providers.png        the Providers page
#   docs/screenshots/provider-dialog.png  the Provider Information dialog (an
#                                         OAuth 2.0 sign-in)
# It builds corvex and corvex-reg in build/screenshots (or uses the programs
# in $CORVEX_BIN_DIR), fills temporary stores with example providers, starts
# corvex on its own display and works the windows with xdotool. Nothing of the
# user's own settings is read or written.
#
# Needs: xvfb (Xvfb), xdotool, imagemagick (import), x11-utils (xwininfo).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/sandbox.sh"
out=$top/docs/screenshots
jobs=$(($(nproc) < 6 ? $(nproc) : 6))

for tool in Xvfb xdotool import xwininfo; do
    command -v "$tool" >/dev/null || { echo "screenshots.sh needs $tool (see the list above)" >&2; exit 1; }
done

if [ -z "${CORVEX_BIN_DIR:-}" ]; then
    build=$top/build/screenshots
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCORVEX_BUILD_TESTS=OFF -DCORVEX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$jobs" --target corvex corvex-reg
    corvex=$build/app/corvex
    corvex_reg=$build/tools/corvex-reg/corvex-reg
else
    corvex=$CORVEX_BIN_DIR/corvex
    corvex_reg=$CORVEX_BIN_DIR/corvex-reg
fi

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 5.
Xvfb -screen 0 1024x768x24 -nolisten tcp -displayfd 5 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

sandbox_enter "$work"

# Example settings: two user providers (a connection rule and an address rule)
# and one shared provider, on local port 2525.
"$corvex_reg" import - <<'EOF'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex]
"Local Port"=dword:000009dd
"Current Provider"="Home DSL"

[HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex\Providers\Home DSL]
"Server"="smtp.home-isp.example"
"Port"=dword:00000019
"AutoSelType"=dword:00000000
"DUNConnection"="Home Wi-Fi"
"Sequence"=dword:00000000

[HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex\Providers\Mobile]
"Server"="mail.mobile-carrier.example"
"Port"=dword:0000024b
"AutoSelType"=dword:00000001
"Domain"="dyn.mobile-carrier.example"
"Netblock"="10.64.0.0"
"NetblockSize"=dword:0000000a
"Sequence"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\Halvane Software\Corvex\Providers\Office]
"Server"="smtp.office365.com"
"Port"=dword:0000024b
"AutoSelType"=dword:00000001
"Domain"="office.example.com"
"Netblock"="192.168.1.0"
"NetblockSize"=dword:00000018
"Sequence"=dword:00000000
"Security"=dword:00000002
"SignIn"=dword:00000002
"UserName"="ann@example.com"
"OAuthProfile"="Microsoft 365"
"AuthorizationUrl"="https://login.microsoftonline.com/common/oauth2/v2.0/authorize"
"TokenUrl"="https://login.microsoftonline.com/common/oauth2/v2.0/token"
"DeviceUrl"="https://login.microsoftonline.com/common/oauth2/v2.0/devicecode"
"Scope"="https://outlook.office.com/SMTP.Send offline_access"
"ClientId"="00000000-0000-0000-0000-000000000000"
EOF

# The visible window with exactly this title; waits up to 20 s for it.
window() {
    local id
    id=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) ||
        { echo "no window \"$1\" appeared" >&2; exit 1; }
    echo "$id"
}
# Without a window manager new windows may open partly off the screen, where
# X keeps no picture of them: move the window into view before taking it.
shoot() { # shoot WINDOW FILE
    xdotool windowmove "$1" 40 40
    sleep 0.7
    import -window "$1" "PNG24:$2"
    echo "$2"
}
# A click at a point of a window, in the window's own pixels.
click() { # click WINDOW X Y
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.5
}

mkdir -p "$out"
"$corvex" 2>"$work/corvex.log" &
pids+=($!)
main=$(window Corvex)
shoot "$main" "$out/main-window.png"

# A second start with -config makes the running instance open its setup sheet.
"$corvex" -config 2>>"$work/corvex.log"
sheet=$(window "Corvex Setup")
shoot "$sheet" "$out/options.png"

# The sheet's tabs share its top row; "Providers" is the right half.
width=$(xwininfo -id "$sheet" | sed -n 's/^ *Width: //p')
click "$sheet" $((width * 3 / 4)) 23
# Select the shared provider (the fourth row of the tree: User Providers,
# Home DSL, Mobile, Shared Providers, Office) and open it with a double click.
click "$sheet" 107 137
shoot "$sheet" "$out/providers.png"
xdotool mousemove --window "$sheet" 107 137 click --repeat 2 --delay 80 1
dialog=$(window "Provider Information")
shoot "$dialog" "$out/provider-dialog.png"

# End the program the way the desktop does; the open sheet saves nothing (and
# the stores are temporary anyway).
kill -TERM "${pids[-1]}"
wait "${pids[-1]}" || true
