#!/usr/bin/env bash
# Writes the page's zip (tv2bk-VERSION-web.zip) from the built site: the given files of SITE_DIR
# at the top of the archive, in the order given. The zip is the same bytes for the same build
# whatever the umask, time zone or time: fixed modes, the last commit's time on every entry, no
# extra attributes.
#   tools/package-web.sh SITE_DIR OUT_ZIP FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
site=${1:?usage: $0 SITE_DIR OUT_ZIP FILE...}
out=${2:?usage: $0 SITE_DIR OUT_ZIP FILE...}
shift 2
(($# > 0)) || { echo "$0: no files to pack" >&2; exit 2; }
epoch=$(bash "$root/tools/source-date-epoch.sh")
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-web-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for file in "$@"; do
  cp "$site/$file" "$scratch/$file"
  chmod 0644 "$scratch/$file"
  touch -d "@$epoch" "$scratch/$file"
done
rm -f "$out"
(cd "$scratch" && printf '%s\n' "$@" | TZ=UTC zip -q -X -D -9 "$out" -@)
