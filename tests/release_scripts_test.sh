#!/usr/bin/env bash
# The release scripts find the source tree they belong to when it is reached through a
# symbolic link (a home folder often is one): source-date-epoch.sh prints the same time as
# through the real path, and in a clone dist.sh writes the same tarball through either path.
set -u
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
source "$(dirname "$0")/release_lib.sh"
release_scratch "tv2bk-release-scripts"

ln -s "$SOURCE_ROOT" "$scratch/linked"
real_epoch=$(bash "$SOURCE_ROOT/tools/source-date-epoch.sh" 2>&1)
[[ "$real_epoch" =~ ^[0-9]+$ ]] || fail "source-date-epoch.sh: $real_epoch"
linked_epoch=$(bash "$scratch/linked/tools/source-date-epoch.sh" 2>&1)
[[ "$linked_epoch" == "$real_epoch" ]] ||
  fail "through a link source-date-epoch.sh prints '$linked_epoch', through the real path '$real_epoch'"

if [[ -d "$SOURCE_ROOT/.git" || -f "$SOURCE_ROOT/.git" ]] && command -v git >/dev/null; then
  tarball="tv2bk-$(bash "$SOURCE_ROOT/tools/version.sh").tar.gz"
  if ! bash "$SOURCE_ROOT/tools/dist.sh" "$scratch/real" >"$scratch/real.log" 2>&1; then
    fail "dist.sh: $(cat "$scratch/real.log")"
  elif ! bash "$scratch/linked/tools/dist.sh" "$scratch/link" >"$scratch/link.log" 2>&1; then
    fail "dist.sh through a link: $(cat "$scratch/link.log")"
  elif ! cmp -s "$scratch/real/$tarball" "$scratch/link/$tarball"; then
    fail "dist.sh through a link made another $tarball"
  fi
else
  echo "not a git clone: dist.sh not tried"
fi

release_done "release scripts"
