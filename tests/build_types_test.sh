#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The optimised builds a user makes (`cmake -DCMAKE_BUILD_TYPE=Release`, MinSizeRel), each with
# the compiler its preset names and warnings as errors: each configures and builds, its tv2bk
# converts the sample to the expected bytes and its tv2bk-check reports the expected diagnostics.
# A build that fails is told and the others still run.
# Usage: [JOBS=N] [CMAKE_FLAGS=...] tests/build_types_test.sh PRESET=BUILD_DIR...
set -u
(($# > 0)) || { echo "usage: $0 PRESET=BUILD_DIR..." >&2; exit 2; }
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
source "$(dirname "$0")/release_lib.sh"
release_scratch "tv2bk-build-types"
fixtures="$SOURCE_ROOT/tests/fixtures"
cp "$SOURCE_ROOT/samples/editor-help.tav" "$scratch/"

for pair in "$@"; do
  preset=${pair%%=*} build="$SOURCE_ROOT/${pair#*=}"
  log="$scratch/$preset.log"
  # CMAKE_FLAGS is a list of settings, split as the Makefile splits it.
  # shellcheck disable=SC2086
  if ! (cd "$SOURCE_ROOT" && cmake --preset "$preset" ${CMAKE_FLAGS:-} &&
    cmake --build --preset "$preset" -j "${JOBS:-2}") >"$log" 2>&1; then
    fail "$preset does not build: $(grep -m 5 -E 'error|Error' "$log")"
    continue
  fi
  (cd "$scratch" && "$build/app/tv2bk" editor-help.tav "$preset.hlp") >/dev/null ||
    fail "$preset: tv2bk failed on the sample"
  cmp -s "$scratch/$preset.hlp" "$fixtures/editor-help.expected" ||
    fail "$preset: tv2bk's output differs from tests/fixtures/editor-help.expected"
  (cd "$scratch" && "$build/check/tv2bk-check" editor-help.tav) >"$scratch/$preset.check" 2>/dev/null
  status=$?
  ((status == 1)) || fail "$preset: tv2bk-check exits with $status on the sample, not 1"
  cmp -s "$scratch/$preset.check" "$fixtures/editor-help.check" ||
    fail "$preset: tv2bk-check's report differs from tests/fixtures/editor-help.check"
  echo "$preset: built, sample converted and checked"
done

release_done "build types ($*)"
