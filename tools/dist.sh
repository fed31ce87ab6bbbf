#!/usr/bin/env bash
# Writes OUT_DIR/tv2bk-VERSION.tar.gz: the committed tree (HEAD) below tv2bk-VERSION/, plus the
# file .source-date-epoch that carries the commit time, as the tarball has no history. The
# same commit gives the same bytes: git archive stamps every file with the commit time, and
# the epoch file and gzip are stamped the same way.
#   tools/dist.sh OUT_DIR
set -euo pipefail
# The physical path: git names the top of a clone so, also when it is reached through a link.
root=$(cd "$(dirname "$0")/.." && pwd -P)
out=${1:?usage: $0 OUT_DIR}
[[ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" == "$root" ]] ||
  { echo "$0: make dist needs a git clone" >&2; exit 1; }
version=$(bash "$root/tools/version.sh")
epoch=$(git -C "$root" log -1 --format=%ct)
name="tv2bk-$version"
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-dist.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The modes are fixed, not taken from the user's tar.umask setting.
git -C "$root" -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD >"$scratch/$name.tar"
mkdir "$scratch/$name"
echo "$epoch" >"$scratch/$name/.source-date-epoch"
tar --append -f "$scratch/$name.tar" -C "$scratch" --owner=0 --group=0 --numeric-owner \
  --mtime="@$epoch" --mode=0644 --format=pax --pax-option=delete=atime,delete=ctime \
  "$name/.source-date-epoch"
gzip -9n <"$scratch/$name.tar" >"$out/$name.tar.gz"
echo "$out/$name.tar.gz"
