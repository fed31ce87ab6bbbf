#!/usr/bin/env bash
# Runs the Node driver's tests of tv2bk-lsp (TV2BK_LSP, TV2BK_CHECK, TV2BK name the binaries),
# or those of the test files named as arguments. Skipped, with a message, when node or the
# pinned packages are missing (`npm ci` in this folder, or `make test-lsp`, installs them).
set -u
cd "$(dirname "$0")"
command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
[[ -d node_modules/vscode-languageserver-protocol ]] ||
  { echo "SKIP: run npm ci in lsp/node (make test-lsp does)"; exit 77; }
(($# > 0)) || set -- ./*.test.js
exec node --test "$@"
