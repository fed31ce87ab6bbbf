#!/usr/bin/env bash
# Runs the Node driver's tests of tv2bk-lsp (TV2BK_LSP, TV2BK_CHECK name the binaries). Skipped,
# with a message, when node or the pinned packages are missing (`npm ci` in this folder, or
# `make test-lsp`, installs them).
set -u
cd "$(dirname "$0")"
command -v node >/dev/null || { echo "SKIP: node is not installed"; exit 77; }
[[ -d node_modules/vscode-languageserver-protocol ]] ||
  { echo "SKIP: run npm ci in lsp/node (make test-lsp does)"; exit 77; }
exec node --test ./*.test.js
