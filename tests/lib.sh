# Helpers for the command-line tests: each test script sources this, runs the real binary
# ($TV2BK) in a scratch directory, and reports every failed check with its case name.
set -u

: "${TV2BK:?TV2BK must name the binary under test}"
: "${FIXTURES:?FIXTURES must name the fixtures directory}"
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-test.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# A WebAssembly build (a .js file, its .wasm beside it) runs under Node, through a launcher
# likewise; node_launcher JS writes one to standard output.
ON_NODE=0
node_launcher() { printf '#!/usr/bin/env bash\nexec %s %q "$@"\n' "${TV2BK_NODE:-node}" "$1"; }
if [[ "$TV2BK" == *.js ]]; then
  ON_NODE=1
  TV2BK_JS=$(realpath "$TV2BK")
  node_launcher "$TV2BK_JS" >"$SCRATCH/.tv2bk"
  chmod +x "$SCRATCH/.tv2bk"
  TV2BK="$SCRATCH/.tv2bk"
fi

# A Windows binary (it starts with "MZ") runs under an emulator, wine unless TV2BK_EMULATOR
# names another. A launcher in the scratch directory stands in for it, so that every test runs
# "$TV2BK" the same way, from pipes, prlimit or the background alike.
ON_WINDOWS=0
if [[ "$(head -c 2 "$TV2BK" 2>/dev/null)" == MZ ]]; then
  ON_WINDOWS=1
  printf '#!/usr/bin/env bash\nexec %s %q "$@"\n' "${TV2BK_EMULATOR:-wine}" \
    "$(realpath "$TV2BK")" >"$SCRATCH/.tv2bk"
  chmod +x "$SCRATCH/.tv2bk"
  TV2BK="$SCRATCH/.tv2bk"
fi
cd "$SCRATCH" || exit 1

failures=0
checks=0
skipped=0
CASE=""

BANNER=$'Tavimo to BRISKEL helpfile convertor\r\nTV2BK InFile Outfile\r\n'

fail() {
  failures=$((failures + 1))
  printf 'FAIL [%s] %s\n' "$CASE" "$*" >&2
}

# expect_eq WHAT ACTUAL EXPECTED: compares two values, shown escaped when they differ.
expect_eq() {
  checks=$((checks + 1))
  if [[ "$2" != "$3" ]]; then
    fail "$1: got $(printf '%q' "$2"), want $(printf '%q' "$3")"
  fi
}

# expect_file_eq ACTUAL_FILE EXPECTED_FILE: byte-for-byte comparison.
expect_file_eq() {
  checks=$((checks + 1))
  if ! cmp -s "$1" "$2"; then
    fail "$1 differs from $2: $(cmp "$1" "$2" 2>&1 | head -n 1)"
  fi
}

# expect_file_bytes FILE EXPECTED_BYTES: the whole file is exactly these bytes.
expect_file_bytes() {
  checks=$((checks + 1))
  local want="$SCRATCH/.want.$checks"
  printf '%s' "$2" >"$want"
  if ! cmp -s "$1" "$want"; then
    fail "$1: got $(printf '%q' "$(cat -v "$1" 2>/dev/null)"), want $(printf '%q' "$2")"
  fi
}

# expect_ends_with FILE EXPECTED_BYTES: the file's last bytes are exactly these.
expect_ends_with() {
  checks=$((checks + 1))
  local got
  got=$(tail -c "${#2}" "$1"; printf x)
  got=${got%x}
  [[ "$got" == "$2" ]] || fail "$1 ends with $(printf '%q' "$got"), want $(printf '%q' "$2")"
}

expect_missing() {
  checks=$((checks + 1))
  [[ ! -e "$1" ]] || fail "$1 exists but should not"
}

# expect_prefix FILE FULL: FILE holds the first bytes of FULL and nothing else.
expect_prefix() {
  checks=$((checks + 1))
  local n
  n=$(stat -c %s "$1")
  if ! cmp -s -n "$n" "$1" "$2" || ((n > $(stat -c %s "$2"))); then
    fail "$1 ($n bytes) is not a prefix of $2"
  fi
}

# skip_on_windows REASON: true, and says why, when the binary under test is a Windows one and
# the case $CASE cannot exist there; false otherwise.
skip_on_windows() {
  ((ON_WINDOWS)) || return 1
  skipped=$((skipped + 1))
  printf 'skipped on Windows: [%s] %s\n' "$CASE" "$1"
}

# skip_under_node REASON: likewise for the WebAssembly build under Node, whose process, signals
# and standard handles are Node's own.
skip_under_node() {
  ((ON_NODE)) || return 1
  skipped=$((skipped + 1))
  printf 'skipped under Node: [%s] %s\n' "$CASE" "$1"
}

# run CONSOLE_FILE ARGS...: runs tv2bk with stdout to CONSOLE_FILE, stderr to CONSOLE_FILE.err,
# stdin from /dev/null; sets $status.
run() {
  local console=$1
  shift
  "$TV2BK" "$@" </dev/null >"$console" 2>"$console.err"
  status=$?
}

# The disposition of a signal is inherited, and a parent may have chosen either: a
# non-interactive shell starts background jobs with SIGINT ignored, CI may ignore SIGPIPE. A
# test that depends on it sets it.
# signal_prefix ARRAY default|ignore SIGNAL: sets ARRAY to the words of a command prefix that
# runs what follows with SIGNAL (PIPE, INT) reset to its default or ignored. The prefix execs
# what follows, so a background job's $! is the program's own process.
signal_prefix() {
  local -n words=$1
  if env --default-signal=INT true 2>/dev/null; then
    words=(env "--$2-signal=$3")
  else  # an env too old for it: perl sets the disposition and execs
    words=(perl -e '$SIG{$ARGV[0]} = $ARGV[1]; splice @ARGV, 0, 2; exec { $ARGV[0] } @ARGV or die "exec: $!\n"'
      "$3" "$([[ $2 == default ]] && echo DEFAULT || echo IGNORE)")
  fi
}
signal_prefix DEFAULT_INT default INT
signal_prefix IGNORE_INT ignore INT

# with_signal default|ignore SIGNAL COMMAND...: runs COMMAND with SIGNAL so set.
with_signal() {
  local prefix
  signal_prefix prefix "$1" "$2"
  shift 2
  "${prefix[@]}" "$@"
}

# What a run whose console failed writes to standard error in a file; nothing under wine or
# Node, whose standard error tells no identity of its own and so might be the input.
CONSOLE_FAILURE_TOLD=$'Error writing standard output\r\n'
((ON_WINDOWS || ON_NODE)) && CONSOLE_FAILURE_TOLD=""

# crlf TEXT...: each argument as a line ended by CR LF.
crlf() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done
}

# wait_for SECONDS COMMAND...: runs COMMAND every few milliseconds until it succeeds; status 1
# when it has not succeeded within SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.005
  done
}

# size_at_least FILE BYTES: FILE exists and holds at least BYTES bytes.
size_at_least() {
  local size
  size=$(stat -c %s "$1" 2>/dev/null) && ((size >= $2))
}

# sleeping PID: the process is asleep in a blocking call (a FIFO open, read or write).
sleeping() {
  [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" == S ]]
}

# child_of PID: the process id of a child of PID, from /proc; status 1 when it has none.
child_of() {
  local stat fields ppid
  for stat in /proc/[0-9]*/stat; do
    { fields=$(<"$stat"); } 2>/dev/null || continue  # it may end while the folder is read
    read -r _ ppid _ <<<"${fields##*) }"  # the fields after the command name
    if [[ $ppid == "$1" ]]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      return 0
    fi
  done
  return 1
}

# stopped PID: the process is stopped by a signal (SIGSTOP, or Ctrl-Z at a terminal).
stopped() {
  [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" == T ]]
}

# ended PID: the process has exited (a zombie not yet waited for, or gone).
ended() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
  [[ -z $state || $state == Z ]]
}

# hold PID: stops a running process where it is (SIGSTOP), so that a signal sent next is taken
# in the middle of its work however fast the machine; SIGCONT lets it go on. Status 1 when the
# process had ended before it could be stopped.
hold() {
  local held=$1  # not "$1" in the eval, which wait_for runs with arguments of its own
  kill -STOP "$held" 2>/dev/null || return 1
  wait_for 20 eval 'stopped "$held" || ended "$held"' || return 1
  ! ended "$held"
}

# The block size in which the input and the output move.
BLOCK=12288

# line_ends FILE: for a file of CR LF lines, the byte count up to the end of each line.
line_ends() {
  LC_ALL=C awk 'BEGIN { RS = "\r\n" } { n += length($0) + 2; print n }' "$1"
}

# percentages ENDS SIZE COUNT: the progress text shown after each of the first COUNT lines of an
# input of SIZE bytes whose line ends ENDS lists (halves rounded upwards).
percentages() {
  awk -v size="$2" -v count="$3" \
    'NR > count { exit } { printf "%d%%\r", int((200 * $1 + size) / (2 * size)) }' "$1"
}

# first_line_reaching ENDS OFFSET: the number of the first line whose end lies at or past
# OFFSET, or one past the last line when none does.
first_line_reaching() {
  awk -v offset="$2" '$1 >= offset { print NR; found = 1; exit } END { if (!found) print NR + 1 }' "$1"
}

finish() {
  echo "$checks checks, $failures failed$( ((skipped)) && echo ", $skipped skipped")"
  ((failures == 0))
  exit
}
