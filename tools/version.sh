#!/usr/bin/env bash
# Prints the project version, the one of project(tv2bk VERSION ...) in CMakeLists.txt.
set -euo pipefail
sed -n 's/^project(tv2bk VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
