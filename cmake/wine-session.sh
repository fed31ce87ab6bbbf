#!/usr/bin/env bash
# Runs a command (e.g. ctest) with wine set up for Windows test programs: a private prefix in
# a scratch folder, no debug output or crash dialogs, and one persistent wineserver so that
# each program starts in a fraction of a second; all of it goes away when the command ends.
#   cmake/wine-session.sh ctest --preset windows   (what make test-windows runs)
# The test preset "windows" sets the same WINEDEBUG and WINEDLLOVERRIDES; the prefix and the
# server can only be made here.
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-wine.XXXXXX")
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No debugger (it would append a crash dump to standard output), and no offer to install
# the .NET and HTML engines into the fresh prefix.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM  # so that an interrupted session cleans up too

# The persistent server comes first and the prefix is made under it: made the other way round,
# the first server has to be waited out (some 5 s) before a persistent one can start.
mkdir "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

"$@"
