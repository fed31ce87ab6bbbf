#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# tv2bk-lsp end to end in real editors, headless: each case lays out a small help project (a git
# repository, so that both editors take its folder as the project), runs one editor over a list
# of steps with the set-up snippet of editors/ loaded, and checks what the editor saw and what
# it saved, against tv2bk-check and tv2bk themselves.
#   clients_test.py nvim|emacs [CASE...]
# Environment: TV2BK_LSP, TV2BK_CHECK, TV2BK (the programs under test). Exit 77 when the editor
# is not installed, so CTest shows the test as skipped.
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EDITORS = os.path.dirname(HERE)
SKIP = 77
RUN_TIMEOUT = 120  # seconds for one editor run, however many steps it has

CLIENTS = {
    'nvim': {
        'program': 'nvim',
        'snippet': os.path.join(EDITORS, 'nvim', 'tv2bk.lua'),
        'command': lambda runner: ['nvim', '--headless', '-u', 'NONE', '-i', 'NONE', '-n',
                                   '-c', 'luafile ' + runner],
        'runner': os.path.join(HERE, 'nvim_runner.lua'),
        # Neovim 0.7 takes related information, so a duplicate's note comes with its error.
        'notes_as_related': True,
    },
    'emacs': {
        'program': 'emacs',
        'snippet': os.path.join(EDITORS, 'emacs', 'tv2bk.el'),
        'command': lambda runner: ['emacs', '--batch', '-l', runner],
        'runner': os.path.join(HERE, 'emacs_runner.el'),
        # eglot 1.9 takes none, so the note is a diagnostic of its own.
        'notes_as_related': False,
    },
}
SEVERITY = {'error': 1, 'warning': 2, 'note': 3}
CRLF = b'\r\n'


def crlf(*lines):
    """A file of these lines, each ended by CR LF (lines given as str, encoded as CP437)."""
    return b''.join(line.encode('cp437') + CRLF for line in lines)


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------------------------
# What tv2bk-check says, in the editor's coordinates.

def converter_line_starts(data):
    """Byte offsets where the converter's lines start: after each CR (and its LF)."""
    starts = [0]
    i = 0
    while True:
        i = data.find(b'\r', i)
        if i < 0:
            return starts
        i += 2 if data[i + 1:i + 2] == b'\n' else 1
        starts.append(i)


def editor_position(data, offset, encoding):
    """The editor's (line, UTF-16 character) of a byte offset: lines end at CR LF, LF or CR."""
    before = data[:offset]
    ends = list(re.finditer(rb'\r\n|\n|\r', before))
    start = ends[-1].end() if ends else 0
    text = before[start:].decode(encoding, errors='replace')
    return len(ends), len(text.encode('utf-16-le')) // 2


def run_check(project, names):
    done = subprocess.run([os.environ['TV2BK_CHECK'], *names], cwd=project,
                          capture_output=True, timeout=60)
    found = []
    for line in done.stdout.decode('ascii').splitlines():
        m = re.match(r'(.*?):(\d+):(\d+): (error|warning|note): (.*)$', line)
        expect(m, f'tv2bk-check wrote {line!r}')
        found.append((m[1], int(m[2]), int(m[3]), m[4], m[5]))
    return done.returncode, found


def expected_diagnostics(project, names, file, encoding, notes_as_related):
    """tv2bk-check's diagnostics of FILE as (line, character, severity, message), in its order;
    a note goes with the error before it when the client takes related information."""
    _, found = run_check(project, names)
    data = open(os.path.join(project, file), 'rb').read()
    starts = converter_line_starts(data)
    want = []
    for name, line, column, severity, text in found:
        if name != file or (severity == 'note' and notes_as_related):
            continue
        offset = starts[line - 1] + column - 1
        want.append((*editor_position(data, offset, encoding), SEVERITY[severity], text))
    return want


def seen(diagnostics):
    return [(d['range']['start']['line'], d['range']['start']['character'], d.get('severity'),
             d['message']) for d in diagnostics or []]


def sort_like_check(items):
    return sorted(items, key=lambda d: (d[0], d[1]))


# ---------------------------------------------------------------------------------------------
# The projects. Every byte written by hand here; none comes from another program.

SAMPLE = os.path.join(os.path.dirname(EDITORS), 'samples', 'editor-help.tav')

CROSS = {
    'main.tav': crlf(':Main Menu', '%Welcome', 'See ~Printing~ and ~Keys~, or ~Nowhere~.'),
    'more.tav': crlf(':Printing', 'Back to ~Main Menu~.', '', ':Keys', 'Press @F1@.'),
}
DUPLICATE = {
    'a.tav': crlf(':Intro', 'Text ~Intro~.'),
    'b.tav': crlf(':Other', 'More.', ':Intro', 'Again.'),
}
CP437 = {
    # é (82h), a box corner (C9h) and ½ (ABh) before a lone tilde and a broken reference.
    'cp.tav': crlf(':Caf\u00e9', 'R\u00e9sum\u00e9 \u2554\u00bd ~ then ~Caf\u00e9~ and ~Men\u00fc~'),
}
LF_ONLY = {'lf.tav': b':Unix\nSaved ~Unix~ with LF ~alone\n'}
LONG = {'long.tav': crlf(':Long', 'x' * 300 + ' ~Long~', '%' + 'H' * 260)}
TABS = {'tabs.tav': crlf(':Tabs', '\t' * 31 + 'abcdefgh\tlost text')}
CLEAN = {
    'main.tav': crlf(':Main Menu', '%Welcome', 'See ~File Menu~.', ''),
    'menu.tav': crlf(':File Menu', 'Back to ~Main Menu~.'),
}


def sample_project():
    return {'editor-help.tav': open(SAMPLE, 'rb').read()}


def parity_steps(files):
    first = sorted(files)[0]
    return [{'do': 'open', 'file': first}] + [{'do': 'diagnostics', 'file': f} for f in sorted(files)]


def check_parity(ctx, results, encoding='cp437'):
    names = sorted(ctx.files)
    for i, file in enumerate(names):
        got = seen(results[i + 1])
        want = expected_diagnostics(ctx.project, names, file, encoding,
                                    ctx.client['notes_as_related'])
        expect(sort_like_check(got) == want,
               f'{file}: diagnostics\n  got  {got}\n  want {want}')


def parity_case(name, make_files):
    return Case(name, make_files, parity_steps(make_files()), check_parity)


# ---------------------------------------------------------------------------------------------
# Cases: a name, the files, the steps, and a check of the results.

class Case:
    def __init__(self, name, files, steps, check, clients=('nvim', 'emacs')):
        self.name, self.make_files, self.steps, self.check = name, files, steps, check
        self.clients = clients


class Context:
    def __init__(self, project, files, client):
        self.project, self.files, self.client = project, files, client

    def bytes(self, file):
        return open(os.path.join(self.project, file), 'rb').read()

    def check_clean(self):
        status, found = run_check(self.project, sorted(f for f in os.listdir(self.project)
                                                       if f.endswith('.tav')))
        expect(status == 0 and not found, f'tv2bk-check after the edit: {status} {found}')


CASES = [
    parity_case('parity: the sample', sample_project),
    parity_case('parity: references across files', lambda: CROSS),
    parity_case('parity: a topic defined in two files', lambda: DUPLICATE),
    parity_case('parity: code page 437 bytes', lambda: CP437),
    parity_case('parity: LF line ends', lambda: LF_ONLY),
    parity_case('parity: lines over 255', lambda: LONG),
    parity_case('parity: a tab past column 255', lambda: TABS),
]


# ---------------------------------------------------------------------------------------------

def run_case(case, client_name, work):
    client = CLIENTS[client_name]
    project = os.path.join(work, 'project')
    os.makedirs(project)
    subprocess.run(['git', 'init', '-q', project], check=True)
    files = case.make_files()
    for name, data in files.items():
        with open(os.path.join(project, name), 'wb') as f:
            f.write(data)
    log = os.path.join(work, 'server.log')
    results_path = os.path.join(work, 'results.json')
    run = {'snippet': client['snippet'], 'results': results_path, 'steps': case.steps,
           'server_cmd': [os.environ['TV2BK_LSP'], '--stdio', '--log', log]}
    run_path = os.path.join(work, 'run.json')
    with open(run_path, 'w') as f:
        json.dump(run, f)
    env = dict(os.environ, TV2BK_RUN=run_path, HOME=work, XDG_CONFIG_HOME=work,
               XDG_DATA_HOME=work, XDG_STATE_HOME=work, XDG_CACHE_HOME=work)
    # Emacs waits on read-event, which in batch mode reads standard input: a pipe that stays
    # open and silent. Neovim would read a pipe as the text of a buffer, so it gets none.
    stdin = subprocess.PIPE if client_name == 'emacs' else subprocess.DEVNULL
    try:
        done = subprocess.run(client['command'](client['runner']), cwd=project, env=env,
                              stdin=stdin, capture_output=True, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure(f'{client_name} ran longer than {RUN_TIMEOUT} s')
    if not os.path.exists(results_path):
        raise Failure(f'{client_name} ended ({done.returncode}) with no results:\n'
                      + done.stderr.decode(errors='replace')[-2000:])
    entries = json.load(open(results_path))
    errors = [(case.steps[i], e['error']) for i, e in enumerate(entries) if 'error' in e]
    expect(not errors, f'steps failed: {errors}')
    case.check(Context(project, files, client), [e.get('value') for e in entries])


def main(argv):
    client_name = argv[1] if len(argv) > 1 else ''
    if client_name not in CLIENTS:
        print(f'usage: {argv[0]} nvim|emacs [CASE...]', file=sys.stderr)
        return 2
    if not shutil.which(CLIENTS[client_name]['program']):
        print(f'skipped: {CLIENTS[client_name]["program"]} is not installed')
        return SKIP
    chosen = argv[2:]
    passed = failed = 0
    for case in CASES:
        if client_name not in case.clients or (chosen and case.name not in chosen):
            continue
        work = tempfile.mkdtemp(prefix='tv2bk-editor-')
        try:
            run_case(case, client_name, work)
            passed += 1
            print(f'PASS [{client_name}] {case.name}')
        except Failure as failure:
            failed += 1
            print(f'FAIL [{client_name}] {case.name}: {failure}')
            log = os.path.join(work, 'server.log')
            if os.path.exists(log):
                print('  server log (last lines):\n    ' + '\n    '.join(
                    open(log, errors='replace').read().splitlines()[-15:]))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f'{passed} passed, {failed} failed')
    return 1 if failed or not passed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
