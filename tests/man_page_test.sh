#!/usr/bin/env bash
# The manual page renders without a single groff warning, carries the sections a reader looks
# for, and names the version the build installs it with.
set -u
: "${MAN_PAGE:?MAN_PAGE must name the manual page}"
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

# The typesetter's default device, and the two that man(1) uses on terminals: a glyph missing
# from one of them is a warning there.
for device in "" -Tascii -Tutf8; do
  warnings=$(groff -man -ww -z $device "$MAN_PAGE" 2>&1) || fail "groff $device failed"
  [[ -z "$warnings" ]] || fail "groff $device warns: $warnings"
done

# Rendered as plain text, with the same warnings enabled; headings stand alone on their lines.
text=$(groff -man -ww -Tascii -P-cbou "$MAN_PAGE" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" LIMITS FILES EXAMPLES; do
  grep -qx "$heading" <<<"$text" || fail "no section $heading"
done

th_version=$(sed -n 's/^\.TH [^"]*"tv2bk \([^"]*\)".*/\1/p' "$MAN_PAGE")
[[ "$th_version" == "$VERSION" ]] || fail "page says version '$th_version', project is '$VERSION'"

((failures == 0)) || exit 1
echo "man page: ok"
