#!/usr/bin/env bash
# Each manual page given as an argument renders without a single groff warning, carries the
# sections a reader looks for, names the version the build installs it with, and says whose it
# is and under which licence, as every artefact of the release does.
set -u
(($# > 0)) || { echo "usage: man_page_test.sh PAGE..." >&2; exit 2; }
: "${VERSION:?VERSION must name the project version}"

if ! command -v groff >/dev/null; then
  echo "SKIP: groff is not installed (Debian package groff-base)"
  exit 77
fi

failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$*" >&2
}

for page in "$@"; do
  # The typesetter's default device, and the two that man(1) uses on terminals: a glyph
  # missing from one of them is a warning there.
  for device in "" -Tascii -Tutf8; do
    warnings=$(groff -man -ww -z $device "$page" 2>&1) || fail "$page: groff $device failed"
    [[ -z "$warnings" ]] || fail "$page: groff $device warns: $warnings"
  done

  # Rendered as plain text, with the same warnings enabled; headings stand alone on their lines.
  text=$(groff -man -ww -Tascii -P-cbou "$page" 2>/dev/null)
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" LIMITS FILES EXAMPLES COPYRIGHT; do
    grep -qx "$heading" <<<"$text" || fail "$page: no section $heading"
  done
  copyright=$(sed -n '/^COPYRIGHT$/,/^[A-Z]/p' <<<"$text" | tr -s ' \n' '  ')
  [[ "$copyright" == *"Copyright (c) 2026 the tv2bk developers"*"MIT"* ]] ||
    fail "$page: no copyright and licence: $copyright"

  th_version=$(sed -n 's/^\.TH [^"]*"tv2bk \([^"]*\)".*/\1/p' "$page")
  [[ "$th_version" == "$VERSION" ]] || fail "$page says version '$th_version', project is '$VERSION'"
done

((failures == 0)) || exit 1
echo "man pages: ok"
