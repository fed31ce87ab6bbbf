#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every relative link of README.md and doc/*.md names a file of the tree, and every #anchor a
# heading of the document it points into (the anchor as the renderers make it: the heading in
# lower case, blanks as "-", other punctuation dropped). Links inside code blocks are text.
set -u
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
source "$(dirname "$0")/release_lib.sh"
cd "$SOURCE_ROOT" || exit 1

# prose FILE: the lines of FILE outside ``` blocks.
prose() { awk '/^```/ { code = !code; next } !code' "$1"; }

# anchors FILE: the anchor of each heading of FILE, one a line.
anchors() {
  prose "$1" | sed -n 's/^#\{1,6\}[[:space:]]\{1,\}//p' | tr '[:upper:]' '[:lower:]' |
    LC_ALL=C sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

docs=(README.md doc/*.md)
checked=0
for doc in "${docs[@]}"; do
  links=$(prose "$doc" | grep -o -E '\]\([^)[:space:]]+\)' | sed -e 's/^](//' -e 's/)$//')
  for link in $links; do
    [[ "$link" =~ ^[a-z]+: ]] && continue  # a web address or mail address
    checked=$((checked + 1))
    path=${link%%#*} target=$doc
    [[ -n "$path" ]] && target=$(dirname "$doc")/$path target=${target#./}
    if [[ ! -e "$target" ]]; then
      fail "$doc links to $link: no such file"
      continue
    fi
    [[ "$link" == *"#"* ]] || continue
    anchor=${link#*#}
    anchors "$target" | grep -q -x -F -e "$anchor" ||
      fail "$doc links to $link: $target has no heading with the anchor #$anchor"
  done
done
((checked > 0)) || fail "README.md and doc/ hold no relative link"

release_done "documentation links ($checked)"
