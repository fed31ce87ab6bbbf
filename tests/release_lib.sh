# Shared by the release checks (the source tarball, reproducible packages and zips, the release
# scripts): a scratch folder removed when the check ends, and failures counted, so that every
# check runs to its end and the script then exits 1 if any failed.
# Sourced: `source "$(dirname "$0")/release_lib.sh"`.

# release_scratch NAME: $scratch becomes a new folder NAME.XXXXXX in TMPDIR, removed at exit.
release_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
  trap 'rm -rf "$scratch"' EXIT
}

failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$*" >&2
}

# release_done WHAT: exit 1 after any failure, otherwise "WHAT: ok".
release_done() {
  ((failures == 0)) || exit 1
  echo "$1: ok"
}
