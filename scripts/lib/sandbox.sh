# The sandbox the scripts run Corvex in: its home, configuration, runtime
# folder, both stores and the autostart folder all inside one temporary folder,
# so that nothing of the user's own settings is read or written. Sourced by
# scripts/package-test.sh, scripts/screenshots.sh and tests/install/install_test.sh.

# sandbox_enter WORK: points everything that Corvex (and the desktop parts it
# touches) reads and writes into the existing folder WORK, for this shell and
# the programs it starts, and makes the runtime folder (mode 0700).
sandbox_enter() {
    local work=$1
    export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
    export CORVEX_REGISTRY_USER=$work/user.db CORVEX_REGISTRY_MACHINE=$work/machine.db
    export CORVEX_RUNTIME_DIR=$work/run/corvex CORVEX_AUTOSTART_DIR=$work/autostart
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
}

# sandbox_headless: the programs started from here on have no display (message
# boxes become lines on standard error) and load the socket library they were
# installed with.
sandbox_headless() {
    unset DISPLAY WAYLAND_DISPLAY CORVEX_SOCKET_LIBRARY
}

# free_port: prints a TCP port on 127.0.0.1 that nothing listens on just now.
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
