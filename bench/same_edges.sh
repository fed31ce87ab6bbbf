#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tells whether two builds of tv2bk behave alike outside the plain conversion that
# bench/same_bytes.sh compares: each runs a set of argument lists (missing, directory, same and long
# names, devices, a FIFO named twice, options) under each of a set of redirections (the console in a
# file, the null device, /dev/full, closed, appended to the input, that with a standard error that
# refuses every write, merged), and the console bytes on both streams, the exit code, the files left
# behind and, under strace, the system calls from the program's start (loader and memory calls
# aside) are compared.
# Usage: bench/same_edges.sh OLD_TV2BK NEW_TV2BK; prints each run that differs and what; exit 0
# when none does.
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
command -v strace >/dev/null || { echo "same_edges.sh needs strace" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-edges.XXXXXX")
trap 'rm -rf "$work"' EXIT

long=$(printf 'n%.0s' {1..300})
argument_lists=('' 'in.tav out.hlp' 'in.tav' 'nosuch.tav out.hlp' 'in.tav nodir/out.hlp'
  'dir out.hlp' 'in.tav in.tav' 'in.tav hard.tav' 'in.tav out.hlp extra' '--help' '--version'
  '-- in.tav out.hlp' "$long out.hlp" "in.tav $long" 'in.tav /dev/full' 'in.tav /dev/null'
  'lone.fifo lone.fifo')
redirections=('' '>same.hlp' '>/dev/null' '>/dev/full' '2>/dev/full' '>>in.tav' '2>&1' '>&-'
  '2>&-' '>/dev/null 2>/dev/null' '>>in.tav 2>/dev/full')

# record TV2BK DIR ARGS REDIRECTION: one run in a fresh folder; its traces under DIR.
record() {
  local dir=$2
  mkdir -p "$dir/w"
  (
    cd "$dir/w" || exit 1
    printf 'Some text\r\n~Main Menu~\r\n' >in.tav
    ln in.tav hard.tav
    mkdir dir
    mkfifo lone.fifo
    strace -f -qq -o ../trace -e signal=none \
      bash -c "exec \"\$0\" $3 </dev/null >>../stdout 2>>../stderr $4" "$1"
    echo $? >../status
    for f in *; do [[ -f $f ]] && { echo "== $f"; od -c "$f"; }; done >../files
    ls >>../files
  )
  # The program's own calls, from its exec on, without addresses, process ids, loader or memory.
  awk -v bin="$1" 'index($0, "execve(\"" bin "\"") { pid = $1; next } pid != "" && $1 == pid' \
    "$dir/trace" |
    sed -E 's/0x[0-9a-f]+/X/g; s/^[0-9]+ +//; s/(getpid\(\) += |kcmp\()[0-9]+(, [0-9]+)?/\1P/' |
    grep -v -E '^(brk|mmap|munmap|mprotect|arch_prctl|set_tid_address|set_robust_list|rseq|prlimit64|getrandom|readlink|exit_group|\+\+\+)' \
      >"$dir/calls"
  rm -rf "$dir/trace" "$dir/w"
}

status=0
runs=0
for args in "${argument_lists[@]}"; do
  for redirection in "${redirections[@]}"; do
    runs=$((runs + 1))
    record "$old" "$work/old" "$args" "$redirection"
    record "$new" "$work/new" "$args" "$redirection"
    differ=""
    for f in stdout stderr status files calls; do
      cmp -s "$work/old/$f" "$work/new/$f" || differ+=" $f"
    done
    if [[ -n $differ ]]; then
      printf 'DIFFER tv2bk %s %s:%s\n' "${args:0:40}" "$redirection" "$differ"
      status=1
    fi
    rm -rf "$work/old" "$work/new"
  done
done
echo "$runs runs compared"
exit "$status"
