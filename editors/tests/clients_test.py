#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# tv2bk-lsp end to end in real editors, headless: each case lays out a small help project (a git
# repository, the way both editors find a project's folder), runs one editor over a list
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
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EDITORS = os.path.dirname(HERE)
SKIP = 77
RUN_TIMEOUT = 90  # seconds for one editor run, however many steps it has
TOTAL_TIMEOUT = 480  # seconds for all cases: later ones fail unrun, within CTest's limit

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
BOTH = ('nvim', 'emacs')
# Which client checks which feature. What neither editor can (UTF-8 and UTF-32 positions, pull
# diagnostics, semantic tokens, inlay hints, folding, malformed messages) is the server's own
# tests' part, through a protocol driver.
FEATURES = {
    'parity': BOTH,  # diagnostics equal tv2bk-check's, related information or a note
    'encoding-nvim': ('nvim',),  # Latin-1 by default, ++enc=cp437, fileencodings=utf-8
    'encoding-emacs': ('emacs',),  # cp437-dos
    'line ends': BOTH,  # an LF file saved as LF, a new file as CR LF
    'navigation': BOTH,  # definition across files, references, hover
    'editing': BOTH,  # completion, rename and its refusal, applied and saved
    'quick fixes': BOTH,  # applied and saved; the line-end advice, a message and no edit
    'watching': BOTH,  # Neovim 0.7 by the server's polling, eglot by registered watching
    'preview': BOTH,  # the snippets' preview command
}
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
    """tv2bk-check's diagnostics of FILE as (line, character, severity, message), in its order.
    A note goes with the error before it when the client takes related information; otherwise
    it is a diagnostic of its own, where it stands when that is the error's file, else beside
    the error, naming its place."""
    _, found = run_check(project, names)
    starts, contents = {}, {}

    def position(name, line, column):
        if name not in contents:
            contents[name] = open(os.path.join(project, name), 'rb').read()
            starts[name] = converter_line_starts(contents[name])
        return editor_position(contents[name], starts[name][line - 1] + column - 1, encoding)

    want = []
    owner = None
    for name, line, column, severity, text in found:
        if severity != 'note':
            owner = (name, line, column)
        elif notes_as_related:
            continue
        elif owner and owner[0] != name:
            name, text = owner[0], f'{text} ({name}:{line})'
            line, column = owner[1], owner[2]
        if name == file:
            want.append((*position(name, line, column), SEVERITY[severity], text))
    return want


def seen(diagnostics):
    """The diagnostics as the client got them, each text with its code as tv2bk-check writes it
    (`TEXT [code]`)."""
    return [(d['range']['start']['line'], d['range']['start']['character'],
             d['range']['end']['line'], d['range']['end']['character'], d.get('severity'),
             d['message'] + (f" [{d['code']}]" if d.get('code') else '')) for d in diagnostics or []]


def same_diagnostics(got, want):
    """GOT (as seen) matches WANT (as expected) one for one, in tv2bk-check's order: the same
    line, severity and text, and a range holding tv2bk-check's position. Column 1, which
    tv2bk-check gives for what concerns a whole line (a topic header's name), is met by any
    range on that line, as the range may cover the name alone."""
    got = sorted(got, key=lambda d: (d[0], d[1]))
    want = sorted(want, key=lambda d: (d[0], d[1]))
    if len(got) != len(want):
        return False
    for (line, char, end_line, end_char, severity, text), (w_line, w_char, w_sev, w_text) in zip(got, want):
        if (line, severity, text) != (w_line, w_sev, w_text):
            return False
        holds = (line, char) <= (w_line, w_char) <= (end_line, end_char)
        if not holds and w_char != 0:
            return False
    return True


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
# No line end after the last line: a save must not add one.
LF_ONLY = {'lf.tav': b':Unix\nSaved ~Unix~ with LF ~alone'}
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


def check_parity(ctx, results):
    for i, file in enumerate(sorted(ctx.files)):
        diagnostics_equal_check(ctx, results[i + 1], file)


def parity_case(name, make_files):
    return Case('parity', name, make_files, parity_steps(make_files()), check_parity)


# ---------------------------------------------------------------------------------------------
# Cases: a name, the files, the steps, and a check of the results.

class Case:
    def __init__(self, feature, name, files, steps, check):
        self.name, self.make_files, self.steps, self.check = name, files, steps, check
        self.clients = FEATURES[feature]


class Context:
    def __init__(self, project, files, client_name):
        self.project, self.files, self.client_name = project, files, client_name
        self.client = CLIENTS[client_name]

    def bytes(self, file):
        return open(os.path.join(self.project, file), 'rb').read()

    def check_clean(self):
        status, found = run_check(self.project, sorted(f for f in os.listdir(self.project)
                                                       if f.endswith('.tav')))
        expect(status == 0 and not found, f'tv2bk-check after the edit: {status} {found}')


def diagnostics_equal_check(ctx, got, file):
    """GOT, a file's diagnostics as published, are tv2bk-check's for the project as saved."""
    names = sorted(f for f in os.listdir(ctx.project) if f.endswith('.tav'))
    want = expected_diagnostics(ctx.project, names, file, 'cp437', ctx.client['notes_as_related'])
    got = seen(got)
    expect(same_diagnostics(got, want), f'{file}: diagnostics\n  got  {got}\n  want {want}')


def one_location(result):
    """The single Location (or LocationLink) of a definition answer, as (file, line, char)."""
    expect(isinstance(result, dict) and 'error' not in result, f'definition answered {result}')
    result = result.get('result')
    if isinstance(result, dict):
        result = [result]
    expect(result and len(result) == 1, f'definition answered {result}')
    loc = result[0]
    uri = loc.get('uri') or loc.get('targetUri')
    start = (loc.get('range') or loc.get('targetSelectionRange'))['start']
    return os.path.basename(uri), start['line'], start['character']


def hover_text(answer):
    contents = (answer.get('result') or {}).get('contents')
    if isinstance(contents, dict):
        return contents.get('value', '')
    if isinstance(contents, list):
        return '\n'.join(c if isinstance(c, str) else c.get('value', '') for c in contents)
    return contents or ''


def converted(ctx, file):
    """What tv2bk writes for FILE, decoded as the help viewer shows it, one string a line."""
    out = os.path.join(ctx.project, '.converted.hlp')
    subprocess.run([os.environ['TV2BK'], os.path.join(ctx.project, file), out],
                   capture_output=True, timeout=60, check=True)
    data = open(out, 'rb').read()
    os.remove(out)
    return data.decode('cp437').split('\r\n')[:-1]


# Encoding and line ends: each editor opens the file its own way, one line is edited and the
# file saved; the editor must have kept every other byte, and the diagnostics of the edited text
# are those tv2bk-check gives for the saved file.
EDITED = b'ok '
MESSAGE_WAIT_MS = 2000


def edit_save_steps(file, opts=None):
    opened = {'do': 'open', 'file': file, **({'opts': opts} if opts else {})}
    return [opened,
            {'do': 'edit', 'file': file, 'line': 1, 'character': 0, 'text': EDITED.decode()},
            {'do': 'save', 'file': file}, {'do': 'diagnostics', 'file': file},
            # Longer than the server waits before it tells of a mismatch, so that one would show.
            {'do': 'wait', 'ms': MESSAGE_WAIT_MS}, {'do': 'messages'}]


def check_edit_save(decoded_as):
    """DECODED_AS: how the editor says it read the file, or that by editor."""
    def check(ctx, results):
        file = sorted(ctx.files)[0]
        opened = results[-6] or {}
        want = decoded_as[ctx.client_name] if isinstance(decoded_as, dict) else decoded_as
        expect(want in opened.values(), f'opened as {opened}, want {want}')
        original = ctx.files[file]
        second = original.index(b'\n') + 1
        expect(ctx.bytes(file) == original[:second] + EDITED + original[second:],
               f'saved {ctx.bytes(file)!r}')
        diagnostics_equal_check(ctx, results[-3], file)
        expect(not results[-1], f'messages {results[-1]}')
    return check


def check_unreadable(ctx, results):
    """A CP437 file read as UTF-8 matches no decoding: one message, one diagnostic on line 1
    beyond tv2bk-check's, naming the setting."""
    messages = results[-1] or []
    expect(len(messages) == 1 and 'encoding' in messages[0]['message'].lower(),
           f'messages {messages}')
    extra = [d for d in results[2] or [] if d['range']['start']['line'] == 0
             and 'encoding' in d['message'].lower()]
    expect(len(extra) == 1, f'no diagnostic on line 1 names the encoding: {results[2]}')


NEW_FILE = ':New\nSee ~New~ and ~this'


def check_new_file(ctx, results):
    data = ctx.bytes('new.tav')
    expect(data.startswith(b':New\r\nSee ~New~ and ~this'), f'saved {data!r}')
    expect(b'\n' not in data.replace(b'\r\n', b''), f'a line end other than CR LF: {data!r}')
    diagnostics_equal_check(ctx, results[-1], 'new.tav')


def check_definitions(ctx, results):
    # The topic's name in its header line, after the colon.
    want = [('more.tav', 0, 1), ('more.tav', 3, 1), ('main.tav', 0, 1)]
    got = [one_location(r) for r in results[2:5]]
    expect(got == want, f'definitions {got}, want {want}')


def check_references(ctx, results):
    answer = results[2] or {}
    expect('error' not in answer, f'references answered {answer}')
    got = sorted((os.path.basename(loc['uri']), loc['range']['start']['line'],
                  loc['range']['start']['character']) for loc in answer.get('result') or [])
    # The header's name, and each reference from its opening tilde, in the file not open too.
    want = [('extra.tav', 1, 0), ('main.tav', 2, 19), ('more.tav', 3, 1)]
    expect(got == want, f'references {got}, want {want}')


def check_hovers(ctx, results):
    target = hover_text(results[2])
    expect('Keys' in target and 'more.tav' in target, f'hover on ~Keys~: {target!r}')
    line = hover_text(results[3])
    want = converted(ctx, 'more.tav')[4]
    expect(want in line, f'hover on a line: {line!r}, want the converted {want!r}')


def check_completion(ctx, results):
    labels = results[3] or []
    expect('File Menu' in labels and 'Main Menu' not in labels, f'completion offered {labels}')
    expect(ctx.bytes('main.tav').split(CRLF)[3] == b'Also ~File Menu~', f'{ctx.bytes("main.tav")!r}')
    ctx.check_clean()


def check_rename(ctx, results):
    expect('error' not in (results[2] or {}), f'rename refused: {results[2]}')
    expect(ctx.bytes('menu.tav').startswith(b':Open Menu\r\n'), f'{ctx.bytes("menu.tav")!r}')
    expect(b'See ~Open Menu~.' in ctx.bytes('main.tav'), f'{ctx.bytes("main.tav")!r}')
    ctx.check_clean()


def check_rename_refused(ctx, results):
    expect('error' in (results[2] or {}), f'rename to a name with ~ was not refused: {results[2]}')
    for name, data in ctx.files.items():
        expect(ctx.bytes(name) == data, f'{name} changed')


# Quick fixes: the action named is offered at the diagnostic, and once applied and saved that
# diagnostic is gone and no other came.
FIXES = {
    'fix.tav': crlf(':Start', 'See ~Strat~ and ~Missing~.', 'y' * 260 + ' end'),
}


def without(found, gone):
    """tv2bk-check's diagnostics less those whose text holds GONE and the notes after them."""
    kept, dropping = [], False
    for d in found:
        if d[3] != 'note':
            dropping = gone in d[4]
        if not dropping:
            kept.append(d)
    return kept


def fix_case(name, line, character, pick, gone):
    steps = [{'do': 'open', 'file': 'fix.tav'}, {'do': 'diagnostics', 'file': 'fix.tav'},
             {'do': 'code_action', 'file': 'fix.tav', 'line': line, 'character': character,
              'pick': pick},
             {'do': 'save_all'}, {'do': 'diagnostics', 'file': 'fix.tav'}]

    def check(ctx, results):
        titles = results[2] or []
        expect(any(pick in t for t in titles), f'actions {titles}, none with {pick!r}')
        project = ctx.project
        before = tempfile.mkdtemp()
        try:
            for f, data in ctx.files.items():
                open(os.path.join(before, f), 'wb').write(data)
            _, old = run_check(before, sorted(ctx.files))
        finally:
            shutil.rmtree(before)
        _, new = run_check(project, sorted(f for f in os.listdir(project) if f.endswith('.tav')))
        expect(new == without(old, gone), f'after the fix {new}, before {old}')
        diagnostics_equal_check(ctx, results[4], 'fix.tav')
    return Case('quick fixes', name, lambda: FIXES, steps, check)


def check_line_end_advice(ctx, results):
    """For LF line ends the fix is advice naming the editor's setting, never an edit."""
    titles = results[2] or []
    expect(any('CR LF' in t for t in titles), f'actions {titles}')
    messages = [m['message'] for m in results[3] or []]
    setting = {'nvim': 'fileformat=dos', 'emacs': 'C-x RET f dos'}[ctx.client_name]
    expect(any(setting in m for m in messages), f'messages {messages}, none naming {setting!r}')
    expect(ctx.bytes('lf.tav') == LF_ONLY['lf.tav'], f'lf.tav changed: {ctx.bytes("lf.tav")!r}')


# Watching: a topic written to disk outside the editor resolves an open file's reference, and
# deleting it breaks the reference again; the same topic in an editor's lock file does nothing.
# Neovim relies on the server's polling, eglot on registered file watching, notified while the
# runner waits on read-event.
WATCH = {'a.tav': crlf(':A', 'See ~Later~.')}
WATCH_MS = 8000
LOCK_MS = 3000  # longer than the server's polling interval, so that a poll has seen it


def check_watching(ctx, results):
    broken = 'reference "Later" names no topic "Later"'
    messages = [[d['message'] for d in results[i] or []] for i in (1, 3, 5, 7)]
    expect(messages == [[broken], [broken], [], [broken]], f'diagnostics of a.tav: {messages}')
    # Which way the change was noticed: eglot tells the server, Neovim 0.7 cannot.
    sent = results[8] or {}
    told = sent.get('workspace/didChangeWatchedFiles', 0)
    expect(sent.get('textDocument/didOpen') == 1 and (told > 0) == (ctx.client_name == 'emacs'),
           f'notifications sent: {sent}')


def check_preview(ctx, results):
    got = results[2] or ''
    want = '\n'.join(converted(ctx, 'editor-help.tav'))
    expect(got.rstrip('\n') == want, f'preview differs: {got[:200]!r}... want {want[:200]!r}...')


def at(file, line, character):
    return {'file': file, 'line': line, 'character': character}


CASES = [
    parity_case('parity: the sample', sample_project),
    parity_case('parity: references across files', lambda: CROSS),
    parity_case('parity: a topic defined in two files', lambda: DUPLICATE),
    parity_case('parity: code page 437 bytes', lambda: CP437),
    parity_case('parity: LF line ends', lambda: LF_ONLY),
    parity_case('parity: lines over 255', lambda: LONG),
    parity_case('parity: a tab past column 255', lambda: TABS),
    Case('encoding-nvim', 'encoding: Neovim default (Latin-1)', lambda: CP437, edit_save_steps('cp.tav'),
         check_edit_save('latin1')),
    Case('encoding-nvim', 'encoding: Neovim ++enc=cp437', lambda: CP437, edit_save_steps('cp.tav', '++enc=cp437'),
         check_edit_save('cp437')),
    Case('encoding-nvim', 'encoding: Neovim fileencodings=utf-8', lambda: CP437,
         [{'do': 'ex', 'cmd': 'set fileencodings=utf-8'}, {'do': 'open', 'file': 'cp.tav'},
          {'do': 'diagnostics', 'file': 'cp.tav'}, {'do': 'messages', 'at_least': 1}],
         check_unreadable),
    Case('encoding-emacs', 'encoding: Emacs cp437-dos', lambda: CP437, edit_save_steps('cp.tav'),
         check_edit_save('cp437-dos')),
    Case('line ends', 'line ends: an LF file stays LF', lambda: LF_ONLY, edit_save_steps('lf.tav'),
         check_edit_save({'nvim': 'unix', 'emacs': 'cp437-unix'})),
    Case('line ends', 'line ends: a new file is CR LF', lambda: {},
         [{'do': 'open', 'file': 'new.tav'},
          {'do': 'edit', 'file': 'new.tav', 'line': 0, 'character': 0, 'text': NEW_FILE},
          {'do': 'save', 'file': 'new.tav'}, {'do': 'diagnostics', 'file': 'new.tav'}],
         check_new_file),
    Case('navigation', 'navigation: definition', lambda: CROSS,
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'more.tav'},
          {'do': 'request', 'method': 'textDocument/definition', **at('main.tav', 2, 6)},
          {'do': 'request', 'method': 'textDocument/definition', **at('main.tav', 2, 21)},
          {'do': 'request', 'method': 'textDocument/definition', **at('more.tav', 1, 12)}],
         check_definitions),
    Case('navigation', 'navigation: references, also in a file not open',
         lambda: {**CROSS, 'extra.tav': crlf(':Extra', '~Keys~ again.')},
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'more.tav'},
          {'do': 'request', 'method': 'textDocument/references', **at('more.tav', 3, 2),
           'params': {'context': {'includeDeclaration': True}}}],
         check_references),
    Case('navigation', 'navigation: hover', lambda: CROSS,
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'more.tav'},
          {'do': 'request', 'method': 'textDocument/hover', **at('main.tav', 2, 21)},
          {'do': 'request', 'method': 'textDocument/hover', **at('more.tav', 4, 2)}],
         check_hovers),
    Case('editing', 'completion inside ~...~', lambda: CLEAN,
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'menu.tav'},
          {'do': 'edit', 'file': 'main.tav', 'line': 3, 'character': 0, 'text': 'Also ~Fi~'},
          {'do': 'complete', **at('main.tav', 3, 8), 'pick': 'File Menu'},
          {'do': 'save', 'file': 'main.tav'}],
         check_completion),
    Case('editing', 'rename across files', lambda: CLEAN,
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'menu.tav'},
          {'do': 'rename', **at('menu.tav', 0, 3), 'new_name': 'Open Menu'}, {'do': 'save_all'}],
         check_rename),
    Case('editing', 'rename refused', lambda: CLEAN,
         [{'do': 'open', 'file': 'main.tav'}, {'do': 'open', 'file': 'menu.tav'},
          {'do': 'rename', **at('menu.tav', 0, 3), 'new_name': 'Bad~Name'}, {'do': 'save_all'}],
         check_rename_refused),
    fix_case('quick fix: the closest existing name', 1, 5, 'Start', '"Strat"'),
    fix_case('quick fix: create the missing topic', 1, 17, 'at the end of the file', '"Missing"'),
    fix_case('quick fix: split a long line', 2, 255, 'plit', 'continues as a separate line'),
    Case('quick fixes', 'quick fix: LF line ends get advice, not an edit', lambda: LF_ONLY,
         [{'do': 'open', 'file': 'lf.tav'}, {'do': 'diagnostics', 'file': 'lf.tav'},
          {'do': 'code_action', **at('lf.tav', 0, 5), 'pick': 'CR LF'},
          {'do': 'messages', 'at_least': 1}, {'do': 'save_all'}],
         check_line_end_advice),
    Case('watching', 'watching files changed outside the editor', lambda: WATCH,
         [{'do': 'open', 'file': 'a.tav'}, {'do': 'diagnostics', 'file': 'a.tav'},
          {'do': 'write_disk', 'file': '.#b.tav', 'hex': crlf(':Later').hex()},
          {'do': 'diagnostics', 'file': 'a.tav', 'publish_ms': LOCK_MS},
          {'do': 'write_disk', 'file': 'b.tav', 'hex': crlf(':Later', 'Here.').hex()},
          {'do': 'diagnostics', 'file': 'a.tav', 'publish_ms': WATCH_MS},
          {'do': 'delete_disk', 'file': 'b.tav'},
          {'do': 'diagnostics', 'file': 'a.tav', 'publish_ms': WATCH_MS}, {'do': 'sent'}],
         check_watching),
    # Previewed before the edit is saved: the preview is of the editor's text.
    Case('preview', 'preview', sample_project,
         [{'do': 'open', 'file': 'editor-help.tav'},
          {'do': 'edit', 'file': 'editor-help.tav', 'line': 1, 'character': 0, 'text': 'ok @{'},
          {'do': 'preview', 'file': 'editor-help.tav'}, {'do': 'save', 'file': 'editor-help.tav'}],
         check_preview),
]


# ---------------------------------------------------------------------------------------------

def run_case(case, client_name, work):
    client = CLIENTS[client_name]
    project = os.path.join(work, 'project')
    os.makedirs(project)
    # Without git, both editors take the folder they start in, which is the project too.
    if shutil.which('git'):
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
    case.check(Context(project, files, client_name), [e.get('value') for e in entries])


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
    deadline = time.monotonic() + TOTAL_TIMEOUT
    for case in CASES:
        if client_name not in case.clients or (chosen and case.name not in chosen):
            continue
        if time.monotonic() > deadline:
            failed += 1
            print(f'FAIL [{client_name}] {case.name}: not run, the cases took over {TOTAL_TIMEOUT} s')
            continue
        work = tempfile.mkdtemp(prefix='tv2bk-editor-')
        try:
            run_case(case, client_name, work)
            passed += 1
            print(f'PASS [{client_name}] {case.name}')
        except Exception as failure:  # a check that meets an answer of the wrong shape too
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
