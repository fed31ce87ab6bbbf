#!/usr/bin/env bash
# Writes OUT_DIR/tv2bk-VERSION.vsix, the VS Code extension of editors/vscode/, packed by the
# @vscode/vsce that its lockfile pins. The extension's files are copied to OUT_DIR/vscode with
# the project's LICENSE, its npm packages installed there by `npm ci` (so the source tree gets no
# node_modules), and the package made from that copy. The .vsix is not byte-reproducible: vsce
# stamps the entries with the time of packing.
#   tools/package-vsix.sh OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: $0 OUT_DIR}
version=$(bash "$root/tools/version.sh")
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage="$out/vscode"
src="$root/editors/vscode"

rm -rf "$stage"
mkdir -p "$stage"
# Everything but installed packages; dot files too (.npmrc, .vscodeignore).
(cd "$src" && find . -path ./node_modules -prune -o -type f -print) | while IFS= read -r file; do
  mkdir -p "$stage/$(dirname "$file")"
  cp "$src/$file" "$stage/$file"
done
cp "$root/LICENSE" "$stage/LICENSE"
manifest_version=$(node -p 'require(process.argv[1]).version' "$stage/package.json")
if [[ $manifest_version != "$version" ]]; then
  echo "$0: editors/vscode/package.json has version $manifest_version, the project $version" >&2
  exit 1
fi

cd "$stage"
npm ci --no-audit --no-fund --ignore-scripts
./node_modules/.bin/vsce package --allow-missing-repository --out "$out/tv2bk-$version.vsix"
echo "Packed $out/tv2bk-$version.vsix"
