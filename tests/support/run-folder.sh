#!/bin/sh
# The temporary folder of one test run: CTest's fixture makes it before the
# first test and removes it after the last (tests/CMakeLists.txt), and every
# test process makes its own folder inside it (TMPDIR, support/TestEnvironment.h).
# A test process that ends abruptly cannot remove its own folder; this removes it.
#   run-folder.sh make FOLDER     makes FOLDER, mode 0711 (a test that runs a
#                                 program as another user lets it pass through),
#                                 first removing what a stopped run left there
#   run-folder.sh remove FOLDER   removes FOLDER and everything in it
# Fails, and uses or removes nothing, when FOLDER exists but is not a folder of
# this user (a link, a file, another user's folder).
set -eu
action=$1
folder=$2

ours() {
    [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ]
}

clear_away() {
    if [ -e "$folder" ] || [ -L "$folder" ]; then
        if ! ours; then
            echo "run-folder.sh: $folder exists and is not a folder of this user" >&2
            exit 1
        fi
        rm -rf -- "$folder"
    fi
}

case $action in
make)
    clear_away
    mkdir -m 0711 -- "$folder"
    ;;
remove)
    clear_away
    ;;
*)
    echo "usage: run-folder.sh make|remove FOLDER" >&2
    exit 2
    ;;
esac
