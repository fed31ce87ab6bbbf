#!/usr/bin/env bash
# Writes OUT_DIR/tv2bk-VERSION-win64.zip from a Windows build: the commands (stripped), LICENSE,
# the README with the documents of doc/, and each manual page rendered as text, all below tv2bk-VERSION-win64/ with CR LF
# line ends in the text files. The zip is the same bytes for the same build whatever the
# umask, time zone or time: fixed modes, the last commit's time on every entry, sorted names,
# no extra attributes.
#   tools/package-windows.sh WINDOWS_BUILD_DIR OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 WINDOWS_BUILD_DIR OUT_DIR}
out=${2:?usage: $0 WINDOWS_BUILD_DIR OUT_DIR}
version=$(bash "$root/tools/version.sh")
epoch=$(bash "$root/tools/source-date-epoch.sh")
# strip stamps the executable's header with this time instead of the current one.
export SOURCE_DATE_EPOCH=$epoch
name="tv2bk-$version-win64"
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stage="$scratch/$name"
mkdir "$stage"

crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
while IFS= read -r file; do
  case "$file" in
    *.exe) x86_64-w64-mingw32-strip -o "$stage/$(basename "$file")" "$file" ;;
    *.1)
      groff -man -Tutf8 -P-cbou "$file" >"$scratch/page.txt"
      crlf "$scratch/page.txt" "$stage/$(basename "$file" .1).txt"
      ;;
    *) echo "$0: unexpected release file $file" >&2; exit 1 ;;
  esac
done <"$build/release-files.txt"
crlf "$root/LICENSE" "$stage/LICENSE.txt"
crlf "$root/README.md" "$stage/README.md"
# The documents the README links to, in the same layout, so that its links hold.
mkdir "$stage/doc"
for file in "$root"/doc/*.md; do crlf "$file" "$stage/doc/$(basename "$file")"; done

find "$stage" -type f -exec chmod 0644 {} + -exec touch -d "@$epoch" {} +
chmod 0755 "$stage"/*.exe
rm -f "$out/$name.zip"
(cd "$scratch" && find "$name" -type f | LC_ALL=C sort |
  TZ=UTC zip -q -X -D -9 "$out/$name.zip" -@)
echo "$out/$name.zip"
