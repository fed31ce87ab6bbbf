#!/usr/bin/env bash
# tv2bk-check's newer diagnostics, each on a small file with its exact compiler lines and its
# JSON row; one SARIF log checked for the structure the format requires; and --fix on copies,
# checked again afterwards.
source "$(dirname "$0")/lib.sh"
: "${VERSION:?VERSION must name the project version}"

check() {
  run out "$@"
  mv out.err err
}

# expect_json_row FILE INDEX JSON: the array in FILE parses, and its row INDEX is JSON.
expect_json_row() {
  checks=$((checks + 1))
  local problem
  problem=$(python3 - "$1" "$2" "$3" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1], encoding='utf-8'))
want = json.loads(sys.argv[3])
got = rows[int(sys.argv[2])]
if got != want:
    print('row %s: got %s, want %s' % (sys.argv[2], json.dumps(got), json.dumps(want)))
PY
  ) || problem="no JSON array: $(head -c 200 "$1")"
  [[ -z "$problem" ]] || fail "$problem"
}

# Each case: a name, the file's bytes (printf), its compiler lines, a JSON row index and the row.
CASES=(
  "cut reference" ':Index of topics\r\n%0230d ~Index of topics~\r\n'
  't.tav:2:1: warning: 9 characters cut off at column 255 by the conversion [cut-off]
t.tav:2:232: error: reference "Index of topics" is cut off by the line limit; the output keeps "{Index of topics:Index_o" [cut-reference]'
  1 '{"file": "t.tav", "line": 2, "column": 232, "endColumn": 249, "severity": "error",
      "code": "cut-reference",
      "message": "reference \"Index of topics\" is cut off by the line limit; the output keeps \"{Index of topics:Index_o\"",
      "notes": [], "fixes": []}'

  "continuation header" '%0255d:Main and more\r\n~Main and more~\r\n'
  't.tav:1:256: warning: the text after column 255 becomes a topic header [continuation-header]'
  0 '{"file": "t.tav", "line": 1, "column": 256, "severity": "warning",
      "code": "continuation-header", "message": "the text after column 255 becomes a topic header",
      "notes": [], "fixes": []}'

  "hints" ':Usage: Basics\r\n:Index\r\n~Usage: Basics~ ~index~\r\n'
  't.tav:3:1: error: reference "Usage: Basics" names no topic "Usage\xF7_Basics" [dangling-reference]
t.tav:1:1: note: topic line ":Usage: Basics" defines "Usage" and "_Basics"; a ":" in a reference becomes \xF7
t.tav:3:17: error: reference "index" names no topic "index" [dangling-reference]
t.tav:2:1: note: did you mean "Index"?'
  1 '{"file": "t.tav", "line": 3, "column": 17, "endColumn": 24, "severity": "error",
      "code": "dangling-reference", "message": "reference \"index\" names no topic \"index\"",
      "notes": [{"file": "t.tav", "line": 2, "column": 1, "severity": "note", "code": null,
                 "message": "did you mean \"Index\"?", "notes": [], "fixes": []}],
      "fixes": [{"offset": 41, "length": 5, "replacement": "Index"}]}'

  "LF line ends" ':A\n~A~\n'
  't.tav:1:3: error: line feed without carriage return does not end a line: the file converts as one line [lf-line-ends]
t.tav:1:3: note: --fix rewrites the line ends as CR LF'
  0 '{"file": "t.tav", "line": 1, "column": 3, "endColumn": 4, "severity": "error",
      "code": "lf-line-ends",
      "message": "line feed without carriage return does not end a line: the file converts as one line",
      "notes": [{"file": "t.tav", "line": 1, "column": 3, "severity": "note", "code": null,
                 "message": "--fix rewrites the line ends as CR LF", "notes": [], "fixes": []}],
      "fixes": [{"offset": 2, "length": 0, "replacement": "\r"},
                {"offset": 6, "length": 0, "replacement": "\r"}]}'

  "lone LF" ':A\r\nx\ny\r\n'
  't.tav:2:2: warning: line feed without carriage return does not end a line [lone-lf]'
  0 '{"file": "t.tav", "line": 2, "column": 2, "endColumn": 3, "severity": "warning",
      "code": "lone-lf", "message": "line feed without carriage return does not end a line",
      "notes": [], "fixes": [{"offset": 5, "length": 0, "replacement": "\r"}]}'

  "byte order mark" '\xEF\xBB\xBF:Contents\r\n~Contents~\r\n'
  't.tav:1:1: warning: the file starts with a UTF-8 byte order mark, converted as text, so line 1 is not a topic header [byte-order-mark]
t.tav:2:1: error: reference "Contents" names no topic "Contents" [dangling-reference]'
  0 '{"file": "t.tav", "line": 1, "column": 1, "endColumn": 4, "severity": "warning",
      "code": "byte-order-mark",
      "message": "the file starts with a UTF-8 byte order mark, converted as text, so line 1 is not a topic header",
      "notes": [], "fixes": [{"offset": 0, "length": 3, "replacement": ""}]}'

  "UTF-16" '\xFF\xFE:\x00A\x00'
  't.tav:1:1: error: the file is UTF-16; save it in an 8-bit encoding [utf-16]'
  0 '{"file": "t.tav", "line": 1, "column": 1, "severity": "error", "code": "utf-16",
      "message": "the file is UTF-16; save it in an 8-bit encoding", "notes": [], "fixes": []}'

  "empty topic name" ':a::b\r\n'
  't.tav:1:1: warning: topic line defines an empty name: nothing after a ":" or between two [empty-topic-name]'
  0 '{"file": "t.tav", "line": 1, "column": 1, "severity": "warning", "code": "empty-topic-name",
      "message": "topic line defines an empty name: nothing after a \":\" or between two",
      "notes": [], "fixes": []}'
)

for ((i = 0; i < ${#CASES[@]}; i += 5)); do
  CASE=${CASES[i]}
  # shellcheck disable=SC2059 # the case's bytes are a printf format
  printf "${CASES[i + 1]}" 0 >t.tav  # a %0Nd in it makes N zeros
  check t.tav
  expect_file_bytes out "${CASES[i + 2]}"$'\n'
  check --format=json t.tav
  expect_json_row out "${CASES[i + 3]}" "${CASES[i + 4]}"
done

CASE="unknown format"
check --format=xml t.tav
expect_eq status "$status" 2
expect_file_bytes out ""
expect_eq message "$(head -n 1 err)" 'tv2bk-check: unknown format "xml"'

CASE="JSON keeps the summary and the exit code"
printf ':A\r\n~A~\r\n' >clean.tav
check --format=json clean.tav
expect_eq status "$status" 0
expect_file_bytes out $'[\n]\n'
expect_file_bytes err $'no problems in 1 file\n'

CASE="SARIF"
printf ':Usage: Basics\r\n~Usage: Basics~ ~\r\n~Nowhere~\r\n' >s.tav
printf 'x\ny\n' >"sub dir.tav"
check --format=sarif s.tav "sub dir.tav"
expect_eq status "$status" 1
expect_file_bytes err $'3 errors, 1 warning in 2 files\n'
checks=$((checks + 1))
problem=$(python3 - out "$VERSION" <<'PY'
import json, sys
log = json.load(open(sys.argv[1], encoding='utf-8'))
problems = []
def need(ok, what):
    if not ok:
        problems.append(what)
need(log.get('version') == '2.1.0', 'version')
need('sarif-2.1.0' in log.get('$schema', ''), '$schema')
need(len(log['runs']) == 1, 'one run')
run = log['runs'][0]
driver = run['tool']['driver']
need(driver['name'] == 'tv2bk-check' and driver['version'] == sys.argv[2], 'driver')
ids = [rule['id'] for rule in driver['rules']]
need(len(ids) == len(set(ids)) and {'dangling-reference', 'lf-line-ends', 'lone-tilde'} <= set(ids),
     'rules %s' % ids)
for rule in driver['rules']:
    need(rule['shortDescription']['text'] and rule['help']['text'], 'rule texts of ' + rule['id'])
need(run['columnKind'] == 'unicodeCodePoints', 'columnKind')
need(run['newlineSequences'] == ['\r\n', '\r'], 'newlineSequences')
results = run['results']
need([r['ruleId'] for r in results] ==
     ['dangling-reference', 'lone-tilde', 'dangling-reference', 'lf-line-ends'], 'results')
for r in results:
    need(driver['rules'][r['ruleIndex']]['id'] == r['ruleId'], 'ruleIndex')
    need(r['level'] in ('error', 'warning') and r['message']['text'], 'level and message')
first = results[0]
region = first['locations'][0]['physicalLocation']['region']
need(first['locations'][0]['physicalLocation']['artifactLocation']['uri'] == 's.tav', 'uri')
need(region == {'startLine': 2, 'startColumn': 1, 'endColumn': 16, 'byteOffset': 16,
                'byteLength': 15}, 'region %s' % region)
related = first['relatedLocations'][0]
need(related['physicalLocation']['region']['startLine'] == 1 and
     related['message']['text'].startswith('topic line ":Usage: Basics" defines'), 'note')
lf = results[3]
need(lf['locations'][0]['physicalLocation']['artifactLocation']['uri'] == 'sub%20dir.tav', 'uri %20')
change = lf['fixes'][0]['artifactChanges'][0]
need([(c['deletedRegion']['byteOffset'], c['deletedRegion']['byteLength'],
       c['insertedContent']['text']) for c in change['replacements']] == [(1, 0, '\r'), (3, 0, '\r')],
     'fix replacements')
print('; '.join(problems))
PY
) || problem="not a JSON document: $(head -c 200 out)"
[[ -z "$problem" ]] || fail "$problem"

# --fix rewrites the line ends and drops the byte order mark, then checks: what it fixed is
# gone, every other byte is as it was, and a file without a fix is not touched.
CASE="--fix"
printf ':A\n~A~ ~\n~B~\n' >lf.tav
printf '\xEF\xBB\xBF:B\r\nx\ny\r\n' >bom.tav
printf ':C\r\n~Z~\r\n' >clean.tav
cp clean.tav clean.before
touch -d '2001-01-01 00:00:00' clean.tav
check --fix lf.tav bom.tav clean.tav
expect_eq status "$status" 1
expect_file_bytes err $'fixed lf.tav\nfixed bom.tav\n1 error, 1 warning in 3 files\n'
expect_file_bytes out 'lf.tav:2:5: warning: lone "~" left as text [lone-tilde]
clean.tav:2:1: error: reference "Z" names no topic "Z" [dangling-reference]
'
expect_file_bytes lf.tav $':A\r\n~A~ ~\r\n~B~\r\n'
expect_file_bytes bom.tav $':B\r\nx\r\ny\r\n'
expect_file_eq clean.tav clean.before
expect_eq "untouched" "$(date -r clean.tav +%Y)" 2001
check lf.tav bom.tav
expect_eq "checked again" "$(grep -c -e lf-line-ends -e lone-lf -e byte-order-mark out)" 0

CASE="--fix keeps the mode and a link"
if ! skip_on_windows "no POSIX modes or symbolic links there"; then
  printf ':A\n' >target.tav
  chmod 640 target.tav
  ln -s target.tav link.tav
  check --fix link.tav
  expect_eq status "$status" 0
  expect_file_bytes err $'fixed link.tav\nno problems in 1 file\n'
  expect_file_bytes target.tav $':A\r\n'
  expect_eq mode "$(stat -c %a target.tav)" 640
  expect_eq "still a link" "$(readlink link.tav)" target.tav
  expect_eq "no file left over" "$(ls -A | grep -c '\.fix')" 0
fi

CASE="--fix refuses"
printf ':A\n' >linked.tav
ln linked.tav second.tav
check --fix linked.tav
expect_eq status "$status" 2
expect_file_bytes err $'tv2bk-check: cannot fix linked.tav: it has 2 hard links\n1 error, 0 warnings in 1 file\n'
expect_file_bytes linked.tav $':A\n'
check --fix - <lf.tav
expect_eq "standard input" "$status" 2
expect_eq message "$(head -n 1 err)" "tv2bk-check: --fix cannot rewrite standard input"
if ! skip_on_windows "no FIFOs or /dev/null there" &&
  ! skip_under_node "Node's file system does not wait on a FIFO"; then
  check --fix /dev/null
  expect_eq "a device" "$status" 2
  expect_file_bytes err $'tv2bk-check: cannot fix /dev/null: not a regular file\nno problems in 1 file\n'
  mkfifo pipe.tav
  "$TV2BK" --fix pipe.tav >out 2>err &
  pid=$!
  printf ':A\n' >pipe.tav
  wait "$pid"
  expect_eq "a FIFO" "$?" 2
  expect_file_bytes err $'tv2bk-check: cannot fix pipe.tav: not a regular file\n1 error, 0 warnings in 1 file\n'
fi

finish
