#!/usr/bin/env bash
# Prints the time of the last commit in seconds since 1970, the SOURCE_DATE_EPOCH of every
# release artefact: from git in a clone, from the file .source-date-epoch in a source tarball
# (which has no history).
set -euo pipefail
# The physical path: git names the top of a clone so, also when it is reached through a link.
root=$(cd "$(dirname "$0")/.." && pwd -P)
if [[ -f "$root/.source-date-epoch" ]]; then
  cat "$root/.source-date-epoch"
elif [[ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  git -C "$root" log -1 --format=%ct
else
  echo "$0: neither a git clone nor a source tarball with .source-date-epoch" >&2
  exit 1
fi
