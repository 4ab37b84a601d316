#!/usr/bin/env bash
# Sets up, builds and starts Corvex from this checkout. Started without
# arguments, it first says what it starts: the local port, the stores in use
# and how to stop it. Arguments are handed to corvex (e.g. -config, --explain).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCORVEX_BUILD_TESTS=OFF -DCORVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build/release" --target corvex corvex-reg
corvex=$top/build/release/app/corvex

if [ $# -eq 0 ]; then
    # The same places the program uses (corvex(1), ENVIRONMENT).
    user_store=${CORVEX_REGISTRY_USER:-${XDG_CONFIG_HOME:-$HOME/.config}/corvex/registry.db}
    machine_store=${CORVEX_REGISTRY_MACHINE:-/var/lib/corvex/registry.db}
    # The stored local port; without one the program takes the services
    # database's smtp port. A store that is not there yet is not made here.
    port=$(getent services smtp/tcp | awk '{ split($2, p, "/"); print p[1] }')
    port=${port:-25}
    if [ -f "$user_store" ]; then
        stored=$("$top/build/release/tools/corvex-reg/corvex-reg" query \
                 'HKEY_CURRENT_USER\SOFTWARE\Halvane Software\Corvex' 2>/dev/null |
                 sed -n 's/^"Local Port"=dword:\([0-9a-fA-F]\{8\}\).*/\1/p')
        [ -z "$stored" ] || port=$((16#$stored))
    fi
    echo "Starting $corvex (process $$)"
    echo "  local port:       $port (mail programs send to 127.0.0.1:$port)"
    echo "  settings store:   $user_store"
    echo "  shared providers: $machine_store"
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
        echo "  stop it with Exit in its window or its notification icon's menu,"
        echo "  or with Ctrl+C here, or: kill -TERM $$"
    else
        echo "  no display: the relay runs alone; stop it with Ctrl+C, or: kill -TERM $$"
    fi
fi
# exec keeps the process number shown above.
exec "$corvex" "$@"
