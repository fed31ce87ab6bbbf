#!/usr/bin/env bash
# The command line: banner, arguments, the messages for files that cannot be opened, and the
# exit codes a script sees.
source "$(dirname "$0")/lib.sh"

crlf "Some text" "~Main Menu~" >in.tav
crlf "Some text" "{Main Menu:Main_Menu}" >in.want

CASE="no argument: banner only, exit 0"
run console
expect_eq status "$status" 0
expect_file_bytes console "$BANNER"
expect_file_bytes console.err ""

CASE="two arguments: banner, then one percentage per line"
run console in.tav out.hlp
expect_eq status "$status" 0
expect_file_eq out.hlp in.want
expect_file_bytes console "$BANNER"$'46%\r100%\r'

# The words of the command line. Each row: the case, the exit code, the console bytes (standard
# output), then the words; "-" in a word stands for nothing (an empty word). After each run
# out.hlp holds the conversion, or is missing, as the case says; in.tav is untouched.
TOO_MANY=$'Too many arguments: give one InFile and one Outfile\r\n'
VERSION=$(bash "$FIXTURES/../../tools/version.sh")
words_case() {
  CASE=$1
  local want_status=$2 want_console=$3 made=$4 word words=()
  shift 4
  for word in "$@"; do
    [[ $word == - ]] && word=""
    words+=("$word")
  done
  if [[ " $* " == *" - "* ]] &&
    skip_on_windows 'its command line has no empty word: "" is a name of two quotes'; then
    return
  fi
  rm -f out.hlp extra
  cp in.tav before
  run console "${words[@]}"
  expect_eq status "$status" "$want_status"
  expect_file_bytes console "$want_console"
  expect_file_bytes console.err ""
  if [[ $made == made ]]; then expect_file_eq out.hlp in.want; else expect_missing out.hlp; fi
  expect_missing extra
  expect_file_eq in.tav before
}
words_case "a third word: too many arguments, nothing created" 1 "$BANNER$TOO_MANY" none \
  in.tav out.hlp extra words
words_case "an empty third word counts" 1 "$BANNER$TOO_MANY" none in.tav out.hlp -
words_case "three empty words" 1 "$BANNER$TOO_MANY" none - - -
words_case "-- ends the options and is no file name" 0 "$BANNER"$'46%\r100%\r' made -- in.tav out.hlp
words_case "-- between the names" 0 "$BANNER"$'46%\r100%\r' made in.tav -- out.hlp
words_case "-- alone: no arguments" 0 "$BANNER" none --
words_case "a second -- is a file name" 1 "$BANNER"$'File -- not found\r\n' none -- -- out.hlp
words_case "-- and three names" 1 "$BANNER$TOO_MANY" none -- in.tav out.hlp extra
words_case "an option after -- is a file name" 1 "$BANNER"$'File --help not found\r\n' none \
  -- --help out.hlp
words_case "--version" 0 "tv2bk $VERSION"$'\n' none --version
words_case "--version among file names" 0 "tv2bk $VERSION"$'\n' none in.tav out.hlp --version extra
words_case "any other word with a dash is a file name" 1 "$BANNER"$'File -h not found\r\n' none \
  -h out.hlp

# The usage text: LF line ends, no banner, every option named.
for words in "--help" "in.tav --help out.hlp" "--version --help" "--help -- x y z"; do
  CASE="help: $words"
  rm -f out.hlp
  run console $words
  expect_eq status "$status" 0
  expect_eq "first line" "$(head -n 1 console)" "usage: tv2bk InFile Outfile"
  expect_eq "carriage returns" "$(tr -cd '\r' <console | wc -c)" 0
  expect_eq "options" "$(grep -o -e '^  --help ' -e '^  --version ' -e '^  -- ' console | xargs)" \
    "--help --version --"
  expect_file_bytes console.err ""
  expect_missing out.hlp
done

CASE="help and version that cannot be written: exit 1"
if ! skip_under_node "a write to Node's own standard output that fails is not told to the run"; then
  for option in --help --version; do
    "$TV2BK" $option </dev/null >/dev/full 2>console.err
    expect_eq "status $option to /dev/full" "$?" 1
    expect_file_bytes console.err ""
  done
fi

CASE="an existing output is replaced"
printf 'old content that is longer than the new output, by far, by very far indeed\r\n' >old.hlp
run console in.tav old.hlp
expect_file_eq old.hlp in.want

CASE="one argument: the text on standard output, console text on standard error"
run console in.tav
expect_eq status "$status" 0
expect_file_eq console in.want
expect_file_bytes console.err "$BANNER"$'46%\r100%\r'

CASE="missing input: message with the name as typed, exit 1, no output"
run console No/Such.File out-missing.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File No/Such.File not found\r\n'
expect_missing out-missing.hlp

CASE="output in a missing directory"
run console in.tav no-dir/out.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Can\'t open no-dir/out.hlp\r\n'

CASE="an input name longer than 255 bytes is shown whole and never cut"
long=$(printf 'n%.0s' {1..300})
ln -s in.tav "${long:0:255}"
run console "$long" out-long.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File name too long: '"$long"$'\r\n'
expect_file_bytes console.err ""
expect_missing out-long.hlp

# A long name that exists, through a path of short folders, is too long all the same.
CASE="an existing input with a name longer than 255 bytes"
deep=.
for i in $(seq 32); do deep+=/folder$i; done
mkdir -p "$deep"
cp in.tav "$deep/in.tav"
run console "$deep/in.tav" out-long.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File name too long: '"$deep/in.tav"$'\r\n'
expect_missing out-long.hlp

# Cut to 255 bytes, the name would be that of another file, which would be overwritten.
CASE="an output name longer than 255 bytes is not cut to another file"
other="${long:0:254}o"
printf 'another file\r\n' >"$other"
cp "$other" other.orig
run console in.tav "${other}x"
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File name too long: '"${other}x"$'\r\n'
expect_file_bytes console.err ""
expect_file_eq "$other" other.orig
CASE="an existing output with a name longer than 255 bytes is left as it is"
printf 'keep\r\n' >"$deep/keep.hlp"
run console in.tav "$deep/keep.hlp"
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File name too long: '"$deep/keep.hlp"$'\r\n'
expect_file_bytes "$deep/keep.hlp" $'keep\r\n'

CASE="quotes are ordinary characters of a name"
run console "'in.tav'" out-q.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File \'in.tav\' not found\r\n'

# A name holding a character that the Windows code page lacks (a fullwidth "f") names no other
# file there: the character is taken as "*", which no name holds, never as its look-alike, which
# would read or replace file.tav. Elsewhere the name is its bytes. The locale tells wine how the
# name's bytes are written.
fullwidth_f=$'\xef\xbd\x86'
crlf "Look-alike" >file.tav
cp file.tav file.orig
CASE="an input name is never taken for its look-alike"
LC_ALL=C.UTF-8 run console "${fullwidth_f}ile.tav" look-alike.hlp
expect_eq status "$status" 1
if ((ON_WINDOWS)); then shown='*ile.tav'; else shown="${fullwidth_f}ile.tav"; fi
expect_file_bytes console "$BANNER""File $shown not found"$'\r\n'
expect_missing look-alike.hlp

CASE="an output name never replaces its look-alike"
LC_ALL=C.UTF-8 run console in.tav "${fullwidth_f}ile.tav"
expect_file_eq file.tav file.orig
if ((ON_WINDOWS)); then
  expect_eq status "$status" 1
  expect_file_bytes console "$BANNER"$'Can\'t open *ile.tav\r\n'
else
  expect_eq status "$status" 0
  expect_file_eq "${fullwidth_f}ile.tav" in.want
fi

# The character put in its place has no meaning in any part of a path: "?" would turn
# \\<fullwidth f>\Z:\...\file.tav into \\?\Z:\...\file.tav, which is file.tav named with
# the prefix of long paths.
CASE="an output name never becomes a path prefix that names another file"
if ((ON_WINDOWS)); then  # wine's Z: is the root of the file system
  windows_path="Z:${SCRATCH//\//\\}\\file.tav"
  LC_ALL=C.UTF-8 run console in.tav "\\\\${fullwidth_f}\\$windows_path"
  expect_eq status "$status" 1
  expect_file_bytes console "$BANNER"$'Can\'t open \\\\*\\'"$windows_path"$'\r\n'
  expect_file_eq file.tav file.orig
fi

# An input that is there but cannot be opened is not "not found". No access needs an ordinary
# user: as root the run drops to nobody (the binary and the input in folders nobody may enter);
# too many open files needs only a descriptor limit.
CASE="an input that cannot be opened for want of access"
if ! skip_on_windows "no ordinary user to drop to under wine"; then
  mkdir -m 0755 perm
  if ((ON_NODE)); then
    # The build tree may be closed to nobody (a clone in a folder of mode 0700): the program
    # and its WebAssembly are copied too.
    cp "$TV2BK_JS" "${TV2BK_JS%.js}.wasm" perm/
    node_launcher "$SCRATCH/perm/${TV2BK_JS##*/}" >perm/tv2bk
    chmod 0755 perm/tv2bk
  else
    cp "$TV2BK" perm/tv2bk
  fi
  crlf "secret" >perm/secret.tav
  chmod 0600 perm/secret.tav
  cp perm/secret.tav secret.orig
  as_user=()
  if ((EUID == 0)); then
    chmod 0755 "$SCRATCH"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  else
    chmod 0000 perm/secret.tav
  fi
  # The command must start as that user: setpriv may be missing, or a folder above the
  # scratch folder closed to nobody.
  if ((EUID == 0)) && ! "${as_user[@]}" perm/tv2bk </dev/null >/dev/null 2>&1; then
    skipped=$((skipped + 1))
    echo "skipped: [$CASE] no setpriv, or nobody cannot start the command from $SCRATCH"
  else
    "${as_user[@]}" perm/tv2bk perm/secret.tav perm/out.hlp </dev/null >console 2>console.err
    expect_eq status "$?" 1
    expect_file_bytes console "$BANNER"$'Can\'t open perm/secret.tav\r\n'
    expect_missing perm/out.hlp
    chmod 0600 perm/secret.tav
    expect_file_eq perm/secret.tav secret.orig
  fi
  chmod 0700 "$SCRATCH"
fi

CASE="an input that cannot be opened for want of a descriptor"
if ! skip_on_windows "wine needs descriptors of its own" &&
  ! skip_under_node "Node needs descriptors of its own"; then
  cp in.tav before
  # Descriptors 0 to 3 only: a dynamically linked build still loads, and the open's descriptor
  # 3, which the run keeps clear of (0 to 4 are the process's), cannot be moved higher. What
  # the test inherits beyond 2 (a make job server) is closed first, as the limit leaves it open.
  (
    for fd in $(ls "/proc/$BASHPID/fd"); do ((fd > 2)) && eval "exec $fd>&-"; done
    ulimit -n 4 && exec "$TV2BK" in.tav out-fds.hlp
  ) </dev/null >console 2>console.err
  expect_eq status "$?" 1
  expect_file_bytes console "$BANNER"$'Can\'t open in.tav\r\n'
  expect_missing out-fds.hlp
  expect_file_eq in.tav before
fi

# A name is shown as it is in a file; on a terminal its control characters could clear the
# screen, set the window's title or overwrite the line, so each is shown as "?".
names=($'x\e[2J\e]0;t\a\rFAKE' $'caf\xc3\xa9\xc2\x9b2J\x9b' $'tab\tline\nend\x7f')
shown=('x?[2J?]0;t??FAKE' $'caf\xc3\xa9?2J?' 'tab?line?end?')
for i in "${!names[@]}"; do
  CASE="a name with control characters, in a file: $(printf %q "${names[i]}")"
  if ! skip_on_windows "its command line ends a word at every byte up to 20h" &&
    ! skip_under_node "Node decodes its arguments as UTF-8"; then
    run console "${names[i]}" out-escape.hlp
    expect_eq status "$status" 1
    expect_file_bytes console "$BANNER"'File '"${names[i]}"$' not found\r\n'
  fi
  CASE="a name with control characters, on a terminal: $(printf %q "${names[i]}")"
  if ! skip_on_windows "no pseudo-terminal there" &&
    ! skip_under_node "Node decodes its arguments as UTF-8"; then
    NAME=${names[i]} script -q -e -c '"$TV2BK" "$NAME" out-escape.hlp' /dev/null \
      </dev/null >typescript 2>&1
    expect_eq status "$?" 1
    expect_file_bytes typescript "${BANNER//$'\n'/$'\r\n'}File ${shown[i]} not found"$'\r\r\n'
  fi
  expect_missing out-escape.hlp
done

# Naming the input as the output would truncate it before it is read.
mkdir sub
ln in.tav hard.tav
ln -s in.tav soft.tav
for spelling in in.tav ./in.tav sub/../in.tav "$PWD/in.tav" hard.tav soft.tav; do
  CASE="same file as output: $spelling"
  cp in.tav before
  run console in.tav "$spelling"
  expect_eq status "$status" 1
  expect_file_bytes console "$BANNER"$'Input and output are the same file\r\n'
  expect_file_eq in.tav before
done

# The redirections users type. Each row: the case, the exit code, a command line for bash (the
# binary is $T), then pairs of a file and the bytes it must hold at the end (MISSING: the file
# must not exist; file:NAME: the bytes of the file NAME; ends:BYTES: the last bytes). The input med.tav,
# big enough that a clash would corrupt or grow a file, must be unchanged byte for byte. A run
# that feeds on its own writes would not end: timeout stops it.
for i in $(seq 3000); do printf 'Line %05d of the text, see ~Main Menu~ for more.\r\n' "$i"; done >med.tav
cp med.tav med.orig
"$TV2BK" med.tav med.want </dev/null >med.console 2>&1
SAME_FILE=$'Input and output are the same file\r\n'
SAME_CONSOLE=$'Output and console are the same file\r\n'
NO_STD_IDENTITY="wine tells no identity of an inherited standard handle, nor that one is closed"
NO_NODE_IDENTITY="emscripten under Node tells no identity of the standard handles"
# redirection CASE STATUS COMMAND [FILE BYTES]...; skipped where the standard handles tell no
# identity unless NEEDS_STD_IDENTITY is 0.
NEEDS_STD_IDENTITY=1
redirection() {
  CASE=$1
  local want_status=$2 command=$3
  shift 3
  if ((NEEDS_STD_IDENTITY)); then
    skip_on_windows "$NO_STD_IDENTITY" && return
    skip_under_node "$NO_NODE_IDENTITY" && return
  fi
  cp med.orig med.tav
  rm -f same.hlp out.hlp stdout.txt stderr.txt piped.txt
  T=$TV2BK timeout 20 bash -o pipefail -c "$command" </dev/null
  expect_eq status "$?" "$want_status"
  expect_file_eq med.tav med.orig
  while (($#)); do
    case $2 in
      MISSING) expect_missing "$1" ;;
      file:*) expect_file_eq "$1" "${2#file:}" ;;
      ends:*) expect_ends_with "$1" "${2#ends:}" ;;
      *) expect_file_bytes "$1" "$2" ;;
    esac
    shift 2
  done
}
redirection "the console into the output: > same" 1 \
  '"$T" med.tav same.hlp >same.hlp 2>stderr.txt' same.hlp "$BANNER" stderr.txt "$SAME_CONSOLE"
redirection "the output named /dev/stdout, standard output a file" 1 \
  '"$T" med.tav /dev/stdout >stdout.txt 2>stderr.txt' stdout.txt "$BANNER" stderr.txt "$SAME_CONSOLE"
redirection "the output named /dev/stdout, standard output a pipe" 1 \
  '"$T" med.tav /dev/stdout 2>stderr.txt | cat >piped.txt' piped.txt "$BANNER" stderr.txt "$SAME_CONSOLE"
redirection "the console and its message into the output: > same 2>&1" 1 \
  '"$T" med.tav same.hlp >same.hlp 2>&1' same.hlp "$BANNER"
redirection "the console appended to the input: >> input" 1 \
  '"$T" med.tav out.hlp >>med.tav 2>stderr.txt' out.hlp MISSING stderr.txt "$SAME_FILE"
redirection "the console appended to the input, the message too: >> input 2>&1" 1 \
  '"$T" med.tav out.hlp >>med.tav 2>&1' out.hlp MISSING
redirection "one argument, the console appended to the input: 2>> input" 1 \
  '"$T" med.tav 2>>med.tav >stdout.txt' stdout.txt ""
redirection "one argument, standard output appended to the input: >> input" 1 \
  '"$T" med.tav >>med.tav 2>stderr.txt' stderr.txt "$BANNER$SAME_FILE"
redirection "one argument, two opens of one file: > same 2> same" 1 \
  '"$T" med.tav >same.hlp 2>same.hlp' same.hlp "$BANNER"
redirection "a console closed: >&-" 1 \
  '"$T" med.tav out.hlp >&- 2>stderr.txt' out.hlp MISSING stderr.txt ""
redirection "one argument, the console closed: 2>&-" 1 \
  '"$T" med.tav >stdout.txt 2>&-' stdout.txt ""
redirection "standard error closed is no console with two arguments" 0 \
  '"$T" med.tav out.hlp >stdout.txt 2>&-' out.hlp file:med.want stdout.txt file:med.console
redirection "one argument, standard output closed: >&-" 1 \
  '"$T" med.tav >&- 2>stderr.txt' stderr.txt "ends:%"$'\rError writing standard output\r\n'

# A message never reaches nobody: with the console on the null device the run's messages go to
# standard error, unless that is the null device too, or the input; a failed console write is
# told there unless it is the same console. The banner and the percentages stay where they were.
# Standard error that tells no identity (wine's, in a file) might be the input: not written.
redirection "the console the null device: the message on standard error" 1 \
  '"$T" nosuch.tav out.hlp >/dev/null 2>stderr.txt' out.hlp MISSING \
  stderr.txt $'File nosuch.tav not found\r\n'
redirection "the console the null device: too many arguments on standard error" 1 \
  '"$T" med.tav out.hlp extra >/dev/null 2>stderr.txt' out.hlp MISSING stderr.txt "$TOO_MANY"
NEEDS_STD_IDENTITY=0
redirection "the console the null device, a run that succeeds: nothing on standard error" 0 \
  '"$T" med.tav out.hlp >/dev/null 2>stderr.txt' out.hlp file:med.want stderr.txt ""
redirection "the console the null device, standard error the input: nothing written there" 1 \
  '"$T" med.tav med.tav >/dev/null 2>>med.tav'
redirection "the console the null device, standard error too: exit 1" 1 \
  '"$T" nosuch.tav out.hlp >/dev/null 2>/dev/null' out.hlp MISSING
CASE="a console that fails, standard error the same device: nothing more"
if ! skip_under_node "a write to Node's own standard output that fails is not told to the run"; then
  redirection "$CASE" 1 '"$T" med.tav out.hlp >/dev/full 2>&1' out.hlp MISSING
fi
NEEDS_STD_IDENTITY=1

# One open of a file or pipe shared by the text and the console is the user's own merge: the
# text is written out when the output closes, the console text after it.
{ cat in.want; printf '%s46%%\r100%%\r' "$BANNER"; } >merged.want
for merge in '>stdout.txt 2>&1' '2>&1 | cat >stdout.txt'; do
  CASE="one argument, the console merged with the text: $merge"
  cp in.tav before
  T=$TV2BK bash -o pipefail -c '"$T" in.tav '"$merge" </dev/null
  expect_eq status "$?" 0
  expect_file_eq stdout.txt merged.want
  expect_file_eq in.tav before
done

# A FIFO named twice: the input and the output, or the input and the console. The test holds
# both ends open, so no open waits; nothing may be written into the FIFO.
CASE="a pipe named twice"
if ! skip_on_windows "no FIFO there" &&
  ! skip_under_node "$NO_NODE_IDENTITY"; then
  mkfifo named.fifo
  exec {fifo}<>named.fifo
  # COMMAND, then the file that holds the message and what it holds.
  rows=('"$T" named.fifo named.fifo >stdout.txt 2>stderr.txt' stdout.txt "$BANNER$SAME_FILE"
    '"$T" named.fifo out.hlp >named.fifo 2>stderr.txt' stderr.txt "$SAME_FILE")
  for ((row = 0; row < ${#rows[@]}; row += 3)); do
    CASE="a pipe named twice: ${rows[row]}"
    rm -f out.hlp stdout.txt stderr.txt
    T=$TV2BK timeout 20 bash -c "${rows[row]}" </dev/null
    expect_eq status "$?" 1
    expect_missing out.hlp
    expect_file_bytes "${rows[row + 1]}" "${rows[row + 2]}"
    expect_eq "bytes written into the FIFO" \
      "$(timeout 1 dd iflag=nonblock bs=64k count=1 <&"$fifo" 2>/dev/null | wc -c)" 0
  done
  exec {fifo}<&-
fi

# With no other writer an open of the FIFO for reading would wait for ever: the names alone
# tell the clash, and nothing is opened.
CASE="a pipe named twice, no writer"
if ! skip_on_windows "no FIFO there"; then
  mkfifo lone.fifo
  rm -f stdout.txt
  timeout 20 "$TV2BK" lone.fifo lone.fifo >stdout.txt 2>stderr.txt </dev/null
  expect_eq status "$?" 1
  expect_file_bytes stdout.txt "$BANNER$SAME_FILE"
  expect_file_bytes stderr.txt ""
fi

CASE="same file as standard input and standard output"
cp in.tav before
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes' &&
  ! skip_under_node "$NO_NODE_IDENTITY"; then
  "$TV2BK" "" <in.tav >>in.tav 2>console.err
  expect_eq status "$?" 1
  expect_file_eq in.tav before
fi

CASE="a device as both input and output is no same-file case"
run console /dev/null /dev/null
expect_eq status "$status" 0

CASE="a console that cannot be written: exit 1, nothing opened or created, told on standard error"
if ! skip_under_node "a write to Node's own standard output that fails is not told to the run"; then
  "$TV2BK" in.tav never.hlp </dev/null >/dev/full 2>console.err
  expect_eq status "$?" 1
  expect_missing never.hlp
  expect_file_bytes console.err "$CONSOLE_FAILURE_TOLD"
  "$TV2BK" in.tav </dev/null >never.hlp 2>/dev/full
  expect_eq status "$?" 1
  expect_file_bytes never.hlp ""
fi

CASE="standard input as the input (an empty first argument)"
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes' &&
  ! skip_under_node "emscripten's standard input under Node is a terminal reader of text, not the handle"; then
  "$TV2BK" "" out-stdin.hlp <in.tav >console 2>console.err
  expect_eq status "$?" 0
  expect_file_eq out-stdin.hlp in.want
fi

CASE="an argument with a blank in it"
run console "my in.tav" out-blank.hlp
expect_eq status "$status" 1
if ((ON_WINDOWS)); then
  # The command line holds "my in.tav" in quotes: the blank still ends the word, the quotes
  # stay in both words, and out-blank.hlp is a third word.
  expect_file_bytes console "$BANNER$TOO_MANY"
else
  expect_file_bytes console "$BANNER"$'File my in.tav not found\r\n'
fi
expect_missing out-blank.hlp

finish
