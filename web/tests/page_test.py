"""The page in a real headless Chromium, served from build-web/site/ (and from the unpacked
tv2bk-VERSION-web.zip) on 127.0.0.1: conversions byte for byte against the command, the problems
of the checker, progress and cancel on large inputs, markup shown as text, and no request to
another origin. Run by `make test-web`."""
import calendar
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
import a11y  # noqa: E402
import page  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
WEB_BUILD = os.environ.get('TV2BK_WEB_BUILD', os.path.join(ROOT, 'build-web'))
SITE = os.environ.get('TV2BK_WEB_SITE', os.path.join(WEB_BUILD, 'site'))  # what is served
NATIVE = os.environ.get('TV2BK_NATIVE_BUILD', os.path.join(ROOT, 'build'))
SAMPLE = os.path.join(ROOT, 'samples', 'editor-help.tav')
EXPECTED = os.path.join(ROOT, 'tests', 'fixtures', 'editor-help.expected')
CHECK_FIXTURES = os.path.join(ROOT, 'tests', 'fixtures', 'check')
MIB = 1 << 20
ENTER_GUARD = 0.075  # s: an open completion list takes Enter only this long after it opened


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def problem_lines(p, name):
    """The problems panel's entries of file `name`, as tv2bk-check writes them."""
    return [line for line in p.js(
        'return [...document.querySelectorAll("#problems .problem button")].map((b) => b.textContent)')
        if line.split(' ', 1)[1].startswith(name + ':')]


class PageTest(unittest.TestCase):
    width, height = 1280, 800

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='tv2bk-web-test-')
        cls.page = page.Page(SITE, cls.width, cls.height)

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        subprocess.run(['rm', '-rf', cls.scratch], check=False)

    def setUp(self):
        self.page.open()

    def tearDown(self):
        self.assert_only_local_requests()
        # Nothing the page did was refused (a Content-Security-Policy violation is logged so)
        # and no script failed.
        errors = [e['message'] for e in self.page.driver.get_log('browser')
                  if e['level'] == 'SEVERE']
        self.assertEqual(errors, [])

    def assert_only_local_requests(self):
        urls = self.page.network_urls()
        urls += self.page.js('return tv2bkPage.state.docs.flatMap((d) => d.resources || [])')
        urls += self.page.js('return performance.getEntriesByType("resource").map((e) => e.name)')
        foreign = [u for u in urls if not u.startswith(('chrome:', 'data:', 'blob:', 'about:'))
                   and not u.startswith(self.page.url)]
        self.assertEqual(foreign, [], 'requests that left the page\'s origin')
        # The library is loaded by the workers only; a file converted shows the account has them.
        if self.page.js('return tv2bkPage.state.docs.some((d) => d.status === "done")'):
            self.assertTrue(any(u.endswith('tv2bk-core.wasm') for u in urls), urls)

    def write(self, name, data):
        path = os.path.join(self.scratch, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path


class ConversionTest(PageTest):

    def test_sample_converts_to_the_commands_bytes(self):
        p = self.page
        p.find('#sample').click()  # "Try the sample": the page's own copy of the sample
        doc = p.wait_converted('editor-help.tav')
        self.assertEqual(doc['status'], 'done')
        self.assertEqual(doc['percent'], 100)
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('editor-help.hlp'), read(EXPECTED))
        # The problems are those of tv2bk-check on the sample, in its order and words.
        expected = read(os.path.join(ROOT, 'tests', 'fixtures', 'editor-help.check')).decode()
        shown = [line.split(' ', 1)[1] for line in problem_lines(p, 'editor-help.tav')]
        self.assertEqual(shown, expected.splitlines())
        # Rows hold the lines side by side, the replaced bytes shown as their glyphs.
        source = p.visible_rows('source')
        result = p.visible_rows('result')
        self.assertEqual(source[0][:2], ['1', ':Contents'])
        self.assertEqual(result[0][:2], ['1', '.topic Contents'])
        self.assertEqual(result[1][1], '{Text Editor≈ Help:Color_2}')
        self.assertEqual(len(source), len(result))
        self.assertLess(len(source), 60, 'only the rows in view are in the page')
        # A reference whose topic exists jumps to it: its row comes into view and is marked.
        p.js('document.querySelector("#result-pane button.jump").click()')
        marked = [r for r in p.wait(lambda: [r for r in p.visible_rows('source') if r[2]])]
        self.assertEqual(marked[0][1], ':Getting Started')
        p.screenshot(os.path.join(WEB_BUILD, 'screenshot.png'))

    def test_download_all_is_a_zip_of_every_source_and_result(self):
        p = self.page
        tavs = [self.write('one.tav', b'~a b~\r\n'), self.write('two.TAV', b':x\r\n')]
        p.pick_files(*tavs)
        for name in ('one.tav', 'two.TAV'):
            self.assertEqual(p.wait_converted(name)['status'], 'done')
        # A file with no result (its conversion cancelled) is not in the .zip, and is named.
        p.drop('[new File(Array(64).fill(new Blob(["x".repeat(%d)])), "slow.tav")]' % MIB)
        p.wait(lambda: p.doc('slow.tav')['percent'] >= 1, 120, 'the first percent')
        p.find('.file .cancel').click()
        p.wait(lambda: p.find('#download-all').is_enabled())
        p.find('#download-all').click()
        path = self.write('all.zip', p.downloaded('tv2bk-converted.zip'))
        self.assertEqual(p.find('#message').text,
                         'Not in the .zip, having no result yet: slow.tav.')
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())  # every CRC-32 matches
            self.assertEqual(z.namelist(), ['one.tav', 'one.hlp', 'two.TAV', 'two.hlp'])
            self.assertEqual(z.read('one.tav'), b'~a b~\r\n')
            self.assertEqual(z.read('one.hlp'), b'{a b:a_b}\r\n')
            self.assertEqual(z.read('two.hlp'), b'.topic x\r\n')

    def test_many_files_scroll_in_their_list_not_the_page(self):
        p = self.page
        # As many convert at once as the machine has processors; the others wait their turn.
        working, queued = p.drop(
            'Array.from({length: 60}, (_, i) => new File([":t" + i + "\\r\\n"], `f${i}.tav`))',
            '[tv2bkPage.state.docs.filter((d) => d.worker).length,'
            ' tv2bkPage.state.docs.filter((d) => d.status === "queued").length]')
        cap = min(60, p.js('return navigator.hardwareConcurrency'))
        self.assertEqual((working, queued), (cap, 60 - cap))
        p.wait_checked()
        self.assertEqual(p.js('return tv2bkPage.state.docs.filter((d) => d.status === "done")'
                              '.length'), 60)
        # The list scrolls in its own box: the page does not grow, and the topics stay in view
        # below it, however many files there are.
        self.assertLessEqual(p.js('return document.documentElement.scrollHeight'), self.height)
        self.assertGreater(p.js('const s = document.getElementById("files");'
                                'return s.scrollHeight - s.clientHeight'), 0)
        self.assertTrue(p.js('const side = document.querySelector(".side").getBoundingClientRect();'
                             'const t = document.getElementById("topics").getBoundingClientRect();'
                             'return t.top >= side.top && t.top + 40 <= side.bottom'))

    def test_output_names_differ_whatever_the_case(self):
        p = self.page
        # "x" and "x.tav" both make x.hlp; "X.TAV" makes X.hlp, the same on many file systems;
        # "x.hlp", a source, would be the first result's name.
        p.drop('[new File([":a\\r\\n"], "x"), new File([":b\\r\\n"], "x.tav"),'
               ' new File([":c\\r\\n"], "X.TAV"), new File([":d\\r\\n"], "x.hlp")]')
        for name in ('x', 'x.tav', 'X.TAV', 'x.hlp'):
            self.assertEqual(p.wait_converted(name)['status'], 'done')
        p.find('#download-all').click()
        path = self.write('names.zip', p.downloaded('tv2bk-converted.zip'))
        with zipfile.ZipFile(path) as z:
            self.assertEqual([(n, z.read(n)) for n in z.namelist()], [
                ('x', b':a\r\n'), ('x.hlp', b'.topic a\r\n'),
                ('x.tav', b':b\r\n'), ('x (2).hlp', b'.topic b\r\n'),
                ('X (2).TAV', b':c\r\n'), ('X (3).hlp', b'.topic c\r\n'),
                ('x (4).hlp', b':d\r\n'), ('x.hlp.hlp', b'.topic d\r\n')])

    def test_a_file_dropped_again_takes_the_place_of_the_one_listed(self):
        p = self.page
        p.pick_files(self.write('other.tav', b':Other\r\nold text\r\n'),
                     self.write('main.tav', b':Main\r\n~Other~\r\n'))
        p.wait_checked()
        # The edited file under the same name: one entry, in its place, holding the new text,
        # and no topic "defined a second time" against the old copy.
        first = p.js('return tv2bkPage.state.docs[0].id')
        p.pick_files(self.write('other.tav', b':Other\r\nnew text\r\n'))
        p.wait(lambda: p.js('return tv2bkPage.state.docs[0].id') != first, what='the new copy')
        p.wait_checked()
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => d.name)'),
                         ['other.tav', 'main.tav'])
        self.assertEqual(p.find('#problem-count').text, '(0 errors, 0 warnings)')
        p.find('#files .file-name').click()
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('other.hlp'), b'.topic Other\r\nnew text\r\n')
        # Two of one name in one drop are two files.
        p.drop('[new File([":a\\r\\n"], "twice.tav"), new File([":b\\r\\n"], "twice.tav")]')
        p.wait_checked()
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => d.name)'),
                         ['other.tav', 'main.tav', 'twice.tav', 'twice (2).tav'])

    def test_a_dragged_text_is_left_to_the_paste_box_and_dropped_files_are_taken(self):
        # The page takes a drop of files anywhere; a dragged text selection is the browser's to
        # drop into a text field, and dropped elsewhere it must not navigate the page away.
        p = self.page
        p.find('#paste-open').click()
        taken = p.js('''
            const drop = (selector, kind) => {
              const data = new DataTransfer();
              if (kind === 'text') data.setData('text/plain', ':Dragged');
              else data.items.add(new File([':a\\r\\n'], 'dragged.tav'));
              const target = document.querySelector(selector);
              return ['dragover', 'drop'].map((type) => !target.dispatchEvent(new DragEvent(
                type, {dataTransfer: data, bubbles: true, cancelable: true})));
            };
            return [drop('#paste-text', 'text'), drop('.content', 'text'),
                    drop('#paste-text', 'files')];''')
        self.assertEqual(taken, [[False, False], [True, True], [True, True]])
        self.assertEqual(p.wait_converted('dragged.tav')['status'], 'done')

    def test_the_focus_stays_put_while_files_come_and_go(self):
        p = self.page
        focused = 'const e = document.activeElement;' \
                  'return (e.className || e.tagName) + ":" + e.textContent.slice(0, 40)'
        p.drop('[new File([":One\\r\\n"], "a.tav")]')
        p.wait_checked()
        # On a file's name, and on a topic, while other files convert and are checked together
        # (the file list and the topics are drawn anew each time).
        for control, key in (('#files .file-name', 'file-name:a.tav'),
                             ('#topics button', 'BUTTON:OneOne1')):
            p.find(control).send_keys(page.Keys.SHIFT)  # focuses it, as Tab would
            self.assertEqual(p.js(focused), key)
            n = len(p.js('return tv2bkPage.state.docs'))
            p.drop('[new File([":T%d\\r\\n"], "more%d.tav")]' % (n, n))
            p.wait_converted('more%d.tav' % n)
            p.wait_checked()
            self.assertEqual(p.js(focused), key)
        # Removing a file by its button: the focus goes on to the file in its place.
        p.find('#files .remove').send_keys(page.Keys.ENTER)
        p.wait(lambda: p.js('return tv2bkPage.state.docs.length') == 2)
        self.assertEqual(p.js(focused), 'file-name:more1.tav')

    def test_pasted_text_converts_with_crlf_line_ends(self):
        p = self.page
        p.find('#paste-open').click()
        p.find('#paste-text').send_keys('Press ~F1~ now\n%Tips: edit\nGröße à')
        p.find('#paste-convert').click()
        self.assertEqual(p.wait_converted('pasted.tav')['status'], 'done')
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('pasted.hlp'),
                         b'Press {F1} now\r\n{Tips\xf7 edit:Color_2}\r\nGr\x94\xe1e \x85\r\n')
        # Characters code page 437 lacks are refused whole, the first three named, never "?".
        p.find('#paste-text').send_keys('\nPrice € — “quoted” ‘x’')
        p.find('#paste-name').clear()
        p.find('#paste-name').send_keys('refused.tav')
        p.find('#paste-convert').click()
        self.assertEqual(p.find('#message').text,
                         'Not converted: code page 437 has no byte for “€” (U+20AC), “—” (U+2014), '
                         '““” (U+201C) and 3 others. Choose another encoding under “Show bytes as”, '
                         'or change the text.')
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => d.name)'), ['pasted.tav'])

    def test_lines_and_problems_in_words(self):
        # Source lines, not rows (a long line is one line of several rows); errors and warnings
        # counted apart; numbers written one way; a tick only beside no problems.
        p = self.page
        p.drop('[new File(["x".repeat(300) + "\\r\\n"], "long.tav"),'
               ' new File([":T\\r\\n" + "text\\r\\n".repeat(1233)], "tall.tav"),'
               ' new File(["~A~ ~B~ ~\\r\\n"], "bad.tav")]')
        p.wait_checked()
        for name, info, status in (
                ('long.tav', '1 line · 1 warning', '1 warning'),
                ('tall.tav', '1,234 lines · no problems', '✓ no problems'),
                ('bad.tav', '1 line · 2 errors, 1 warning', '2 errors, 1 warning')):
            with self.subTest(name=name):
                p.js('[...document.querySelectorAll("#files .file-name")]'
                     '.find((b) => b.textContent === arguments[0]).click()', name)
                self.assertEqual(p.find('#current-info').text, info)
                self.assertEqual(p.js('const b = document.querySelector('
                                      '"#files [aria-current=true]");'
                                      'return document.getElementById('
                                      'b.getAttribute("aria-describedby")).textContent'), status)
        self.assertEqual(p.find('#problem-count').text, '(2 errors, 2 warnings)')

    def test_markup_in_a_file_is_only_ever_text(self):
        p = self.page
        evil = (b'<script>window.pwned = 1</script><img src=x onerror="window.pwned = 2">\r\n'
                b'<b>bold</b> ~<i>ref</i>~ &amp;\r\n')
        name = '<img src=y onerror="window.pwned=3">.tav'
        p.pick_files(self.write(name, evil))
        self.assertEqual(p.wait_converted(name)['status'], 'done')
        # The file is on the page (as text): had any of it been parsed as HTML, its elements
        # would be there by now and their images requested.
        rows = p.wait(lambda: (lambda r: r if r and r[0][1] else None)(p.visible_rows('source')),
                      what='the rows')
        self.assertEqual(rows[0][1], evil.split(b'\r\n')[0].decode())
        self.assertEqual(p.visible_rows('result')[1][1], '<b>bold</b> {<i>ref</i>} &amp;')
        self.assertEqual(p.find('#current-name').text, name)
        self.assertEqual(p.js('return document.querySelectorAll('
                              '"main script, main img, main b, main i").length'), 0)
        self.assertEqual([u for u in p.network_urls() if u in (p.url + 'x', p.url + 'y')], [])
        self.assertIsNone(p.js('return window.pwned === undefined ? null : window.pwned'))

    def test_an_empty_file_is_said_to_be_empty(self):
        p = self.page
        p.pick_files(self.write('empty.tav', b''))
        self.assertEqual(p.wait_converted('empty.tav')['status'], 'done')
        self.assertIn('empty.tav is empty', p.find('#message').text)
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('empty.hlp'), b'')
        # The message is a live region: while another file converts and the two are checked
        # together, words that stay the same are not written again (a screen reader would read
        # them out each time).
        p.js('window.rewrites = 0; new MutationObserver((m) => { rewrites += m.length; })'
             '.observe(document.getElementById("message"), {childList: true, subtree: true,'
             ' characterData: true});')
        p.drop('[new File([":a\\r\\n"], "a.tav")]')
        p.wait_checked()
        self.assertEqual(p.find('#current-name').text, 'empty.tav')
        self.assertEqual(p.js('return rewrites'), 0)
        # Writing the .zip says so while it works, and then what was said before.
        p.find('#download-all').click()
        p.downloaded('tv2bk-converted.zip')
        self.assertIn('empty.tav is empty', p.find('#message').text)


    def test_a_file_that_cannot_be_read_is_said_so(self):
        p = self.page
        # A name beyond ASCII, as the command's message holds it in UTF-8.
        name = 'gone-größe.tav'
        path = self.write(name, b'~a~\r\n' * 1000)
        # A File picked from the disk, whose file is then removed: reading it fails, as it does
        # for a file moved away or a folder.
        p.js('const input = document.createElement("input"); input.type = "file";'
             'input.id = "test-pick"; input.hidden = true; document.body.append(input);')
        p.find('#test-pick').send_keys(path)
        os.remove(path)
        p.drop('[document.getElementById("test-pick").files[0]]')
        doc = p.wait_converted(name)
        self.assertEqual(doc['status'], 'failed')
        self.assertEqual(doc['messages'], ['Error reading ' + name])
        self.assertEqual(p.find('#message').text, name + ' could not be read, so it was not '
                         'converted. The converter says: “Error reading ' + name + '”.')
        self.assertTrue(p.find('#download-one').get_attribute('disabled'))


class ModuleTest(PageTest):
    """The page's modules over their whole range of inputs."""

    def codec(self, encoding):
        """What web/text.js makes of every byte: the text the panes show, and that text encoded
        again as pasted text is."""
        return self.page.js_async('''
            const [encoding, done] = arguments;
            import('./text.js').then((t) => {
              const bytes = Uint8Array.from({length: 256}, (_, b) => b);
              const text = t.decode(bytes, encoding);
              done({text, again: [...t.encode(text, encoding).bytes]});
            }, (error) => done({error: String(error)}));
        ''', encoding)

    def test_code_page_437_over_all_bytes(self):
        shown = self.codec('cp437')
        self.assertEqual(len(shown['text']), 256)
        table = bytes(range(256)).decode('cp437')
        # The printable bytes as the code page has them; the control bytes each as one visible
        # glyph, the tab kept as a tab so that the panes expand it.
        self.assertEqual(shown['text'][0x20:0x7f], table[0x20:0x7f])
        self.assertEqual(shown['text'][0x80:], table[0x80:])
        for b in list(range(0x20)) + [0x7f]:
            c = shown['text'][b]
            self.assertTrue(c == '\t' if b == 0x09 else c.isprintable(), (hex(b), c))
        self.assertEqual(shown['text'][0], '\u2400')
        self.assertEqual(len(set(shown['text'])), 256, 'two bytes share a glyph')
        # Pasted text is encoded back to the very bytes.
        self.assertEqual(shown['again'], list(range(256)))


    def test_the_server_sends_the_pages_policy_to_its_workers(self):
        p = self.page
        meta = p.js('return document.querySelector(\'meta[http-equiv="Content-Security-Policy"]\')'
                    '.content')
        self.assertNotIn('blob:', meta)
        for name in ('index.html', 'worker.js', 'tv2bk-core.js'):
            with urllib.request.urlopen(p.url + name) as answer:
                answer.read()
                self.assertEqual(answer.headers['Content-Security-Policy'], meta, name)
        # Only the page is served, nothing of the build around it.
        for name in ('CMakeCache.txt', 'node/tv2bk.js'):
            with self.assertRaises(urllib.error.HTTPError, msg=name) as refused:
                urllib.request.urlopen(p.url + name).close()
            self.assertEqual(refused.exception.code, 404)
            refused.exception.close()

    def test_a_zip_refuses_what_it_cannot_hold(self):
        # Sizes and counts that would wrap in the zip's 32- and 16-bit fields: five files of
        # 1 GiB (one chunk repeated, so nothing is that large), and 65,536 files.
        said = self.page.js_async('''
            const done = arguments[0];
            import('./zip.js').then(async ({makeZip}) => {
              const gib = new Blob(Array(1024).fill(new Blob([new Uint8Array(1 << 20)])));
              const said = [];
              for (const entries of [
                  Array.from({length: 5}, (_, i) => ({name: `${i}.hlp`, blob: gib})),
                  Array(65536).fill({name: 'a.hlp', blob: new Blob([])})]) {
                said.push(await makeZip(entries).then(() => 'written', (e) => e.message));
              }
              done(said);
            });
        ''')
        self.assertEqual(said, ['the files come to more than the 4 GiB a .zip holds',
                                'a .zip holds at most 65,535 files'])


class ProblemsTest(PageTest):

    def test_two_files_are_checked_together(self):
        p = self.page
        main, more = (os.path.join(CHECK_FIXTURES, n) for n in ('main.tav', 'more.tav'))
        p.pick_files(main, more)
        for name in ('main.tav', 'more.tav'):
            self.assertEqual(p.wait_converted(name)['status'], 'done')
        p.wait_checked()
        self.assertEqual(p.find('#problem-count').text, '(3 errors, 1 warning)')
        # Every topic of the project, under its file: as the source writes it, its line, its
        # encoded name (a second definition listed too), and all of it in the button's name.
        self.assertEqual([e.text.split('\n') for e in p.find_all('#topics li')], [
            ['main.tav'], ['Main Menu', 'Main_Menu', '1'],
            ['more.tav'], ['File Menu', 'File_Menu', '1'], ['Printing', 'Printing', '3'],
            ['Print', 'Print', '3'], ['Main Menu', 'Main_Menu', '4']])
        self.assertEqual(p.find('#topics button').get_attribute('aria-label'),
                         'Main Menu (Main_Menu), main.tav, line 1')
        self.assertEqual([h.text for h in p.find_all('#problems .problem-file')],
                         ['main.tav — 1 error, 1 warning', 'more.tav — 2 errors'])
        shown = p.js('return [...document.querySelectorAll("#problems .problem button")]'
                     '.map((b) => b.textContent)')
        self.assertEqual(shown, [
            '✖ main.tav:4:5: error: reference "Nowhere" names no topic "Nowhere" '
            '[dangling-reference]',
            '⚠ main.tav:5:10: warning: lone "~" left as text [lone-tilde]',
            '✖ more.tav:4:1: error: topic "Main_Menu" defined a second time [duplicate-topic]',
            'ℹ main.tav:1:1: note: "Main_Menu" first defined here',
            '✖ more.tav:5:5: error: reference "Missing Page" names no topic "Missing_Page" '
            '[dangling-reference]',
        ])
        # Clicking one shows its file with both panes at its line, marked.
        p.js('document.querySelectorAll("#problems .problem button")[4].click()')
        self.assertEqual(p.find('#current-name').text, 'more.tav')
        # The note is not counted: the error after it is the fourth of four.
        self.assertEqual(p.find('#problem-status').text, 'problem 4 of 4: more.tav:5:5: error: '
                         'reference "Missing Page" names no topic "Missing_Page" '
                         '[dangling-reference]')
        for pane in ('source', 'result'):
            marked = [r for r in p.wait(lambda: p.visible_rows(pane)) if r[2]]
            self.assertEqual([r[0] for r in marked], ['5'])
        self.assertEqual([r for r in p.visible_rows('result') if r[2]][0][1],
                         'Tab     {Missing Page:Missing_Page}')
        # The next problem (F8) goes on to the first one again, in the other file.
        p.find('body').send_keys(page.Keys.F8)
        self.assertEqual(p.wait(lambda: p.find('#current-name').text == 'main.tav'), True)
        # The filters: a note is shown with the error it belongs to, and hidden with it.
        listed = 'return [...document.querySelectorAll("#problems .problem button")]' \
                 '.map((b) => b.textContent)'
        p.find('#show-errors').click()
        self.assertEqual(p.js(listed), [shown[1]])
        p.find('#show-errors').click()
        p.find('#show-warnings').click()
        self.assertEqual(p.js(listed), [shown[0]] + shown[2:])


    def test_f8_goes_through_all_of_600_problems_and_the_list_follows(self):
        p = self.page
        p.pick_files(self.write('many.tav', b''.join(b'See ~Gone %d~.\r\n' % n for n in range(1, 601))))
        self.assertEqual(p.wait_converted('many.tav')['status'], 'done')
        p.js('for (let i = 0; i < 510; i++) document.dispatchEvent('
             'new KeyboardEvent("keydown", { key: "F8", bubbles: true }))')
        self.assertEqual(p.find('#problem-status').text, 'problem 510 of 600: many.tav:510:5: '
                         'error: reference "Gone 510" names no topic "Gone_510" '
                         '[dangling-reference]')
        # The current entry is listed and inside the list's box (within a pixel: boxes are laid
        # out in fractions of one); both panes are at its line.
        inside = p.js('const list = document.getElementById("problems").getBoundingClientRect();'
                      'const item = document.querySelector("#problems [aria-current=true]");'
                      'const box = item.getBoundingClientRect();'
                      'return [item.textContent, box.top >= list.top - 1 && box.bottom <= list.bottom + 1]')
        self.assertEqual(inside, ['✖ many.tav:510:5: error: reference "Gone 510" names no topic '
                                  '"Gone_510" [dangling-reference]', True])
        for pane in ('source', 'result'):
            self.assertEqual([r[0] for r in p.wait(lambda: p.visible_rows(pane)) if r[2]], ['510'])
        # Shift+F8 goes back one; past the last, F8 comes round to the first.
        p.find('body').send_keys(page.Keys.SHIFT, page.Keys.F8)
        self.assertTrue(p.find('#problem-status').text.startswith('problem 509 of 600: '))
        p.js('for (let i = 0; i < 92; i++) document.dispatchEvent('
             'new KeyboardEvent("keydown", { key: "F8", bubbles: true }))')
        self.assertTrue(p.find('#problem-status').text.startswith('problem 1 of 600: '))

    def test_a_file_gone_before_the_joint_check_is_named(self):
        p = self.page
        one, two = self.write('one.tav', b':One\r\n~Two~\r\n'), self.write('two.tav', b':Two\r\n')
        p.pick_files(one, two)
        p.wait_checked()
        self.assertEqual(p.find('#problem-count').text, '(0 errors, 0 warnings)')
        # two.tav goes from the disk; a third file makes the page check all three again.
        os.remove(two)
        p.pick_files(self.write('three.tav', b'~One~\r\n'))
        self.assertEqual(p.wait_converted('three.tav')['status'], 'done')
        p.wait_checked()
        self.assertIn('two.tav could not be read for the joint check.', p.find('#message').text)
        self.assertFalse(p.js('return tv2bkPage.state.checking'))
        self.assertNotIn('checking', p.find('#problem-count').text)


class ScrollTest(PageTest):
    """Jumps and scrolling in a file far taller than the panes: a topic at line 500 that line 2
    refers to, and a dangling reference at line 400 (its only problem)."""

    def tall_file(self):
        lines = [b':Start', b'Go to ~Far Topic~.']
        lines += [b'Filler line %d' % n for n in range(3, 400)]
        lines += [b'See ~Nowhere~ here.']
        lines += [b'Filler line %d' % n for n in range(401, 500)]
        lines += [b':Far Topic']
        lines += [b'Filler line %d' % n for n in range(501, 601)]
        return self.write('tall.tav', b'\r\n'.join(lines) + b'\r\n')

    def assert_revealed(self, line):
        """Both panes scrolled alike to `line`, its row marked and inside each pane."""
        p = self.page
        views = p.wait(lambda: (lambda v: v if all(
            x['marked'] == line and x['markedInside'] for x in v) else None)(
            [p.pane_view('source'), p.pane_view('result')]),
            timeout=20, what='line %s in view' % line)
        source, result = views
        self.assertGreater(source['scrollTop'], 0)
        self.assertEqual(source['scrollTop'], result['scrollTop'])
        self.assertEqual(source['first'], result['first'])

    def test_jumps_scroll_both_panes_to_the_line(self):
        p = self.page
        p.pick_files(self.tall_file())
        self.assertEqual(p.wait_converted('tall.tav')['status'], 'done')
        problems = p.wait(lambda: p.find_all('#problems .problem button'))
        self.assertEqual([b.text for b in problems], [
            '✖ tall.tav:400:5: error: reference "Nowhere" names no topic "Nowhere" '
            '[dangling-reference]'])
        problems[0].click()
        self.assert_revealed('400')
        # Its row is flagged in both gutters, and the reference underlined in both panes.
        marks = p.js('return ["source", "result"].map((k) => {'
                     ' const r = document.querySelector(`#${k}-pane .row.marked`);'
                     ' return [r.querySelector(".ln").className,'
                     ' [...r.querySelectorAll(".problem-at")].map((e) => e.textContent).join("")]; })')
        self.assertEqual(marks, [['ln flagged error', '~Nowhere~'], ['ln flagged error', '{Nowhere}']])
        # A topic of the list.
        [topic] = [b for b in p.find_all('#topics button')
                   if b.text.split('\n') == ['Far Topic', 'Far_Topic', '500']]
        p.js('document.getElementById("source-pane").scrollTop = 0')
        p.wait(lambda: p.pane_view('result')['scrollTop'] == 0, what='the top')
        topic.click()
        self.assert_revealed('500')
        # A reference whose topic exists, from the top of the file, by the keyboard: the focus
        # stays in its pane when its row scrolls away.
        p.js('document.getElementById("result-pane").scrollTop = 0')
        jump = p.wait(lambda: p.find_all('#result-pane button.jump'), what='the reference')
        self.assertTrue(p.find_all('#source-pane button.jump'), 'the source pane links it too')
        jump[0].send_keys(page.Keys.ENTER)
        self.assert_revealed('500')
        self.assertEqual(p.js('return document.activeElement.id'), 'result-pane')
        # Back returns to where the jump left, Forward to the topic again.
        p.driver.back()
        p.wait(lambda: p.pane_view('result')['scrollTop'] == 0, what='back at the top')
        p.driver.forward()
        self.assert_revealed('500')

    def test_the_view_stays_put_when_the_files_are_checked_again(self):
        p = self.page
        p.pick_files(self.tall_file())
        self.assertEqual(p.wait_converted('tall.tav')['status'], 'done')
        p.wait(lambda: p.find_all('#problems .problem button'))[0].click()
        self.assert_revealed('400')
        before = p.pane_view('source')
        # A second file: once it is converted, the two are checked together and the problems
        # and references drawn anew, the file in view staying where it was.
        p.pick_files(self.write('other.tav', b':Other\r\n~Start~\r\n'))
        self.assertEqual(p.wait_converted('other.tav')['status'], 'done')
        p.wait_checked()
        self.assertEqual(p.find('#current-name').text, 'tall.tav')
        self.assertEqual([p.pane_view('source'), p.pane_view('result')], [before, before])
        # The file in view dropped again (edited, say): its new conversion shows at the same
        # place, the mark gone with the old one.
        p.js('document.getElementById("source-pane").scrollTop = 3000')
        p.wait(lambda: p.pane_view('result')['scrollTop'] == 3000, what='the scroll')
        first = p.js('return tv2bkPage.state.docs[0].id')
        p.pick_files(self.tall_file())
        p.wait(lambda: p.js('return tv2bkPage.state.docs[0].id') != first, what='the new copy')
        p.wait_checked()
        again = {'scrollTop': 3000, 'first': '151', 'marked': None, 'markedInside': False}
        self.assertEqual([p.pane_view('source'), p.pane_view('result')], [again, again])

    def test_scrolling_one_pane_scrolls_the_other(self):
        p = self.page
        p.pick_files(self.tall_file())
        self.assertEqual(p.wait_converted('tall.tav')['status'], 'done')
        for pane, other, top in (('result', 'source', 2000), ('source', 'result', 4000)):
            p.js('document.getElementById(arguments[0] + "-pane").scrollTop = arguments[1]',
                 pane, top)
            view = p.wait(lambda: (lambda v: v if v['scrollTop'] == top else None)(
                p.pane_view(other)), timeout=20, what='%s pane to follow' % other)
            self.assertEqual(view['first'], p.pane_view(pane)['first'])
            self.assertEqual(view['first'], str(top // 20 + 1))

    def test_a_focused_reference_keeps_the_focus_while_the_panes_scroll(self):
        p = self.page
        p.pick_files(self.tall_file())
        self.assertEqual(p.wait_converted('tall.tav')['status'], 'done')
        p.wait(lambda: p.find_all('#result-pane button.jump'), what='the reference')
        p.find('#result-pane').click()
        p.find('#result-pane').send_keys(page.Keys.TAB)  # from the pane to its reference
        focused = 'const e = document.activeElement; return e.matches("#result-pane .jump") ' \
                  '&& e.closest(".row").dataset.piece === "1"'
        self.assertTrue(p.js(focused))
        # Less than a row (the rows stay) and then several (the rows are drawn anew).
        for top in (5, 100):
            p.js('document.getElementById("result-pane").scrollTop = arguments[0]', top)
            p.wait(lambda: p.pane_view('source')['scrollTop'] == top, 20, 'the scroll')
            self.assertTrue(p.js(focused), 'the focus left the reference at %d px' % top)


    # Whether the underline of the current problem lies inside its pane sideways, in the source
    # (or the editor standing in its place) and the result, past the gutter.
    COLUMN_IN_VIEW = """return [
        ['#source-pane, #editor-pane .cm-scroller', '.problem-at.current, .cm-lintRange-error'],
        ['#result-pane', '.problem-at.current']].map(([pane, mark]) => {
          const box = [...document.querySelectorAll(pane)].find((e) => e.offsetParent);
          const at = box.querySelector(mark);
          if (!at) return null;
          const r = at.getBoundingClientRect(), b = box.getBoundingClientRect();
          return [box.scrollLeft > 0, r.left >= b.left + 50 && r.right <= b.left + box.clientWidth];
        })"""
    # The first line the editor shows (its number in the gutter at the top) and its sideways scroll.
    EDITOR_TOP = """const s = document.querySelector('#editor-pane .cm-scroller');
        const top = s.getBoundingClientRect().top + 1;
        const n = [...s.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].find(
          (e) => e.textContent && e.getBoundingClientRect().bottom > top);
        return [n ? Number(n.textContent) : null, s.scrollLeft]"""

    def test_the_editor_scrolls_with_the_result_and_a_jump_scrolls_both_sideways(self):
        p = self.page
        lines = [b'Line %d ' % n + b'x' * 150 for n in range(1, 301)]
        # A dangling reference in a long line's second piece: the editor shows the line whole,
        # the panes in two rows, so each scrolls sideways to the column in its own way.
        lines[199] = b'x' * 380 + b' ~Gone~'
        p.pick_files(self.write('wide.tav', b'\r\n'.join(lines) + b'\r\n'))
        self.assertEqual(p.wait_converted('wide.tav')['status'], 'done')
        problem = '#problems .problem.error button'
        p.wait(lambda: p.find_all(problem))[0].click()
        self.assertEqual(p.wait(lambda: p.js(self.COLUMN_IN_VIEW)), [[True, True], [True, True]])
        p.find('#edit').click()
        p.wait(lambda: p.find_all('#editor-pane .cm-line'), what='the editor')
        # Down and sideways, each follows the other, line for line.
        result = 'const r = document.getElementById("result-pane");' \
                 'return [r.querySelector(".row .ln").textContent, r.scrollLeft]'
        for leader, top, left, line in (('#editor-pane .cm-scroller', 2000, 300, 101),
                                        ('#result-pane', 3000, 120, 151)):
            p.js('const e = document.querySelector(arguments[0]);'
                 'e.scrollTop = arguments[1]; e.scrollLeft = arguments[2]', leader, top, left)
            p.wait(lambda: p.js(self.EDITOR_TOP) == [line, left] and
                   p.js(result)[1] == left, timeout=20, what='the other to follow ' + leader)
            rows = [int(r[0]) for r in p.visible_rows('result')]
            self.assertIn(line, rows[:6])  # the rows drawn start a few above the view
        # A jump to the problem, editor shown: both at its line and its column.
        p.js('document.querySelector("#editor-pane .cm-scroller").scrollLeft = 0')
        p.find(problem).click()
        self.assertEqual(p.wait(lambda: p.js(self.COLUMN_IN_VIEW)), [[True, True], [True, True]])
        rows = p.visible_rows('result')
        marked = [i for i, r in enumerate(rows) if r[2]]
        self.assertEqual([rows[i - 1][0] + rows[i][0] for i in marked], ['200↳'])
        # The editor closed, the source pane is back where the result stands.
        p.js('document.getElementById("result-pane").scrollTop = 3000')
        p.wait(lambda: p.js(self.EDITOR_TOP)[0] == 151, 20, 'the editor to follow')
        p.find('#edit').click()
        self.assertEqual(p.pane_view('source'), p.pane_view('result'))
        self.assertEqual(p.pane_view('source')['first'], '151')
        sideways = 'return ["source", "result"].map((k) =>' \
                   ' document.getElementById(k + "-pane").scrollLeft > 0)'
        self.assertEqual(p.js(sideways), [True, True])


class LargeInputTest(PageTest):

    def test_progress_reaches_100_while_the_page_answers(self):
        p = self.page
        source = os.path.join(self.scratch, 'big.tav')
        generator = os.path.join(NATIVE, 'bench', 'tv2bk-gen-help')
        subprocess.run([generator, '20', source], check=True, stdout=subprocess.DEVNULL)
        p.pick_files(source)
        answered = []  # (expanded before, after) of clicks made and answered while it worked
        analysing = []  # [percent analysed, download offered] while the analysis ran
        rows = {'source': {}, 'result': {}}  # the rows shown while it worked, by line number
        counts = set()  # what the problems' count said meanwhile
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            doc = p.doc('big.tav')
            if doc['status'] not in ('converting', 'analysing'):
                break
            for pane in rows:
                rows[pane].update((n, t) for n, t, _ in p.visible_rows(pane) if t)
            counts.add(p.find('#problem-count').text)
            # The page answers a click at once while the worker converts.
            before = p.find('#help-open').get_attribute('aria-expanded')
            p.find('#help-open').click()
            after = p.find('#help-open').get_attribute('aria-expanded')
            if p.doc('big.tav')['status'] in ('converting', 'analysing'):
                answered.append((before, after))
            if doc['status'] == 'analysing':
                analysing.append(p.js('return [tv2bkPage.state.docs[0].analysed,'
                                      ' !document.getElementById("download-one").disabled]'))
            time.sleep(0.02)
        doc = p.wait_converted('big.tav')
        self.assertEqual(doc['status'], 'done')
        self.assertEqual(doc['percent'], 100)
        # The bar followed the run's own percentages: rising, through the middle, to 100.
        shown = doc['percents']
        self.assertEqual(shown, sorted(set(shown)))
        self.assertEqual(shown[-1], 100)
        self.assertGreater(len([s for s in shown if 0 < s < 100]), 50)
        self.assertTrue(answered, 'no click was made while the worker ran')
        self.assertTrue(all(before != after for before, after in answered), answered)
        # The analysis showed its own progress, the output downloadable all the while.
        self.assertTrue(analysing, 'the analysis was never seen')
        self.assertTrue(all(offered for _, offered in analysing), analysing)
        self.assertEqual([a for a, _ in analysing], sorted(a for a, _ in analysing))
        # The rows came as they were made, the source's and the result's, each as it is once
        # done; the count of problems said the analysis was on.
        self.assertTrue(rows['source'] and rows['result'], 'no row shown while converting')
        for pane, seen in rows.items():
            done_rows = dict((n, t) for n, t, _ in p.visible_rows(pane))
            self.assertTrue(set(seen) & set(done_rows), pane)
            self.assertEqual({n: t for n, t in seen.items() if n in done_rows},
                             {n: done_rows[n] for n in seen if n in done_rows}, pane)
        self.assertTrue(any('so far; analysing big.tav' in c for c in counts), counts)
        # Only rows in view exist, however many lines there are.
        self.assertGreater(doc['lines'], 200000)
        self.assertLess(p.js('return document.querySelectorAll(".row").length'), 200)
        # The last line is reachable and the download is the command's output.
        p.js('const e = document.getElementById("source-pane"); e.scrollTop = e.scrollHeight;')
        p.wait(lambda: p.visible_rows('source')[-1][1] != '')
        p.find('#download-one').click()
        native = os.path.join(self.scratch, 'native.hlp')
        subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'), source, native], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertTrue(p.downloaded('big.hlp', timeout=120) == read(native),
                        'download differs from the command\'s output')


    def test_a_cancelled_conversion_converts_again(self):
        p = self.page
        line = 'Some prose with ~a reference~ and {braces}\r\n'
        repeats = (64 * MIB) // len(line)
        p.drop('[new File(Array(%d).fill(new Blob([%r.repeat(1024)])), "again.tav")]'
               % (repeats // 1024, line))
        p.wait(lambda: p.doc('again.tav')['percent'] >= 1, 120, 'the first percent')
        p.find('.file .cancel').click()
        self.assertEqual(p.doc('again.tav')['status'], 'cancelled')
        p.find('.file .again').click()
        doc = p.wait_converted('again.tav', timeout=300)
        self.assertEqual((doc['status'], doc['percent'], doc['lines']),
                         ('done', 100, repeats // 1024 * 1024))
        # The whole output, as long as the command's for these lines.
        native = os.path.join(self.scratch, 'line.hlp')
        subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'), self.write('line.tav', line.encode()),
                        native], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => [d.name, d.output.size])'),
                         [['again.tav', len(read(native)) * doc['lines']]])
        self.assertEqual(p.find('#message').text, '')


class GibibyteTest(PageTest):
    # A browser of its own: the gibibyte Blob counts against the browser's Blob storage until
    # it is collected, and a conversion in the same browser right after it could be refused
    # room for its output (which then cannot be read).

    def test_cancel_stops_a_conversion_of_a_gibibyte(self):
        p = self.page
        # 1 GiB and a bit, made in the page from one repeated chunk of lines: no such file exists.
        p.drop('''(() => {
            const line = "Some prose with ~a reference~ and {braces} @here^\\r\\n";
            const chunk = new Blob([line.repeat(Math.ceil(%d / line.length))]);
            return [new File(Array(1025).fill(chunk), "huge.tav")];
        })()''' % MIB)
        self.assertGreaterEqual(p.js('return tv2bkPage.state.docs[0].file.size'), 1 << 30)
        p.wait(lambda: p.doc('huge.tav')['percent'] >= 1, 120, 'the first percent')
        p.find('.file .cancel').click()
        doc = p.doc('huge.tav')
        self.assertEqual(doc['status'], 'cancelled')
        stopped_at = doc['percent']
        self.assertLess(stopped_at, 100)
        time.sleep(1.5)
        self.assertEqual(p.doc('huge.tav')['percent'], stopped_at, 'progress went on')
        self.assertTrue(p.js('return tv2bkPage.state.docs[0].worker === null'))
        self.assertIn('cancelled', p.find('#message').text)
        self.assertTrue(p.find('#download-one').get_attribute('disabled'))


EDGE_CONTRAST = '''
    // The contrast of each control's border with the background around it (the nearest
    // ancestor's that is not transparent), as WCAG reckons it.
    const rgb = (c) => c.match(/[\\d.]+/g).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255)
      .map((v) => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const behind = (e) => {
      for (let a = e.parentElement; a; a = a.parentElement) {
        const c = rgb(getComputedStyle(a).backgroundColor);
        if (c.length < 4 || c[3] > 0) return c;
      }
      return [255, 255, 255];
    };
    return [...document.querySelectorAll(arguments[0])].map((e) => {
      const [a, b] = [lum(rgb(getComputedStyle(e).borderTopColor)), lum(behind(e))].sort();
      return [e.id || e.className, (b + 0.05) / (a + 0.05)];
    });
'''


class LayoutTest(PageTest):
    """The sizes help authors use, with Help and Paste open: the page itself never scrolls, the
    panes, the problems and the footer never overlap, the current problem stays in its list, and
    a narrow window keeps its header to a quarter of the height (the rest scrolls within the
    layout there)."""

    BOXES = """const box = (css) => document.querySelector(css).getBoundingClientRect();
      const e = document.documentElement;
      const source = box('#source-pane').height ? box('#source-pane') : box('#editor-pane');
      const list = box('#problems'), current = box('#problems [aria-current=true]');
      return { scrolls: e.scrollHeight > innerHeight || e.scrollWidth > innerWidth,
               current: current.top >= list.top - 1 && current.bottom <= list.bottom + 1,
               problems: [box('.problems').top, box('.problems').bottom], footer: box('.foot').top,
               header: box('.top').height, source: [source.height, source.bottom],
               result: [box('#result-pane').height, box('#result-pane').bottom] };"""

    def test_nothing_overlaps_at_the_usual_sizes(self):
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        for _ in range(3):
            p.find('#next-problem').click()
        p.find('#paste-open').click()
        p.find('#help-open').click()
        frame = p.js('return [outerWidth - innerWidth, outerHeight - innerHeight]')
        for editing in (False, True):
            if editing:
                p.find('#edit').click()
                p.wait(lambda: p.find_all('#editor-pane .cm-line'), what='the editor')
            for width, height in ((1280, 720), (1366, 768), (1400, 700), (1920, 1080), (420, 800)):
                with self.subTest(size='%dx%d' % (width, height), editing=editing):
                    p.driver.set_window_size(width + frame[0], height + frame[1])
                    p.wait(lambda: p.js('return innerWidth') == width, what='the size')
                    boxes = p.js(self.BOXES)
                    self.assertFalse(boxes['scrolls'])
                    if width > 900:
                        # The panes above the problems, the problems above the footer, and
                        # room for several lines in each pane.
                        for pane in ('source', 'result'):
                            self.assertGreater(boxes[pane][0], 100, pane)
                            self.assertLessEqual(boxes[pane][1], boxes['problems'][0], pane)
                        self.assertLessEqual(boxes['problems'][1], boxes['footer'])
                        self.assertTrue(boxes['current'], 'the current problem in its list')
                    else:
                        self.assertLessEqual(boxes['header'], height / 4)


class SessionTest(PageTest):
    """The session kept in this browser: a reload brings back the files (a large one by its name
    only), the encoding and the file in view, until "Clear session"."""

    KEPT = """const done = arguments[0];
        import('./session.js').then((s) => s.restore()).then(
          (r) => done(r.files.map((f) => [f.name, f.blob && f.blob.size])),
          (e) => done(String(e)));"""

    def test_a_reload_restores_the_session_until_it_is_cleared(self):
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        p.pick_files(self.write('a.tav', b':A\r\n~A~\r\n'), self.write('big.tav', b'x' * (11 * MIB)))
        for name in ('a.tav', 'big.tav'):
            self.assertEqual(p.wait_converted(name)['status'], 'done')
        p.js('const e = document.getElementById("encoding"); e.value = "latin1";'
             'e.dispatchEvent(new Event("change"))')
        p.wait_checked()
        p.js('[...document.querySelectorAll("#files .file-name")]'
             '.find((b) => b.textContent === "a.tav").click()')
        # An edit is kept too.
        p.find('#edit').click()
        content = p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')[0]
        content.send_keys(page.Keys.CONTROL, page.Keys.END)
        content.send_keys('More')
        edited = b':A\r\n~A~\r\nMore'
        p.wait(lambda: p.js_async(self.KEPT) == [['editor-help.tav', len(read(SAMPLE))],
                                                 ['a.tav', len(edited)], ['big.tav', None]],
               what='the session kept')
        # The files restored are not written again until they change: a recorder of the page's
        # writes, on the page the reload makes.
        recorder = p.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {
            'source': 'window.filesPut = []; const put = IDBObjectStore.prototype.put;'
                      'IDBObjectStore.prototype.put = function (...a) {'
                      '  if (this.name === "files") filesPut.push(a[0].name);'
                      '  return put.apply(this, a); };'})
        self.addCleanup(p.driver.execute_cdp_cmd, 'Page.removeScriptToEvaluateOnNewDocument',
                        recorder)
        p.driver.refresh()
        p.wait(lambda: p.js('return !!window.tv2bkPage && tv2bkPage.state.docs.length === 2'),
               what='the files restored')
        self.assertEqual(p.wait_converted('a.tav')['status'], 'done')
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => d.name)'),
                         ['editor-help.tav', 'a.tav'])
        self.assertEqual(p.find('#forgotten').text,
                         'big.tav (11 MiB) was open: too large to keep, open it again')
        self.assertEqual(p.find('#encoding').get_attribute('value'), 'latin1')
        self.assertEqual(p.find('#current-name').text, 'a.tav')
        p.find('#download-source').click()
        self.assertEqual(p.downloaded('a.tav'), edited)
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('a.hlp'), b'.topic A\r\n{A}\r\nMore\r\n')
        time.sleep(0.5)  # longer than a write waits for the typing to pause
        self.assertEqual(p.js('return filesPut'), [])
        # Cleared, nothing comes back.
        p.find('#clear-session').click()
        p.wait(lambda: p.js('return tv2bkPage.state.docs.length') == 0, what='the files gone')
        p.driver.refresh()
        p.wait(lambda: p.js('return !!window.tv2bkPage'))
        self.assertEqual(p.js_async(self.KEPT), [])
        time.sleep(0.5)
        self.assertEqual(p.js('return tv2bkPage.state.docs.length'), 0)
        self.assertEqual(p.find('#forgotten').text, '')


class EditorTest(PageTest):
    """The source as an editor: what is typed is converted and checked again, the problems and
    marks follow, and the source downloads with the file's own bytes but for the edit."""

    def edit(self, name):
        p = self.page
        p.find('#edit').click()
        return p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')[0]

    def test_typing_a_dangling_reference_marks_it_and_the_result_follows(self):
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        content = self.edit('editor-help.tav')
        self.assertEqual(content.get_attribute('aria-label'), 'Source of editor-help.tav, editable')
        content.send_keys(page.Keys.CONTROL, page.Keys.END)
        content.send_keys('See ~Nowhere~ here.')
        p.wait(lambda: 'names no topic "Nowhere"' in p.find('#problems').text, what='the problem')
        # Its mark is on the line typed, over the bytes the checker names: the reference from
        # its opening "~" to its closing one.
        p.wait(lambda: p.js('const line = [...document.querySelectorAll("#editor-pane .cm-line")]'
                            '.find((l) => l.textContent.includes("Nowhere"));'
                            'const mark = line && line.querySelector(".cm-lintRange-error");'
                            'return mark && mark.textContent') == '~Nowhere~', what='its mark')
        # Inside an open reference the topic names are offered, and one is taken with Enter.
        content.send_keys(' ~Getting S')
        # The list takes Enter once it answers for all that was typed (a list still asking
        # again is greyed and lets Enter through to the text) and has stood for the guard the
        # editor keeps after it opens.
        offered = 'const box = document.querySelector(' \
                  '".cm-tooltip-autocomplete:not(.cm-tooltip-autocomplete-disabled)");' \
                  'const chosen = box && box.querySelector("li[aria-selected=true]");' \
                  'return chosen ? [box.innerText, chosen.textContent] : null'
        shown = p.wait(lambda: p.settled(offered, ENTER_GUARD), what='the topic names offered')
        self.assertEqual(shown[1], 'Getting Started')
        self.assertNotIn('Edit Menu', shown[0], 'only the names that fit')
        content.send_keys(page.Keys.ENTER, '~')
        typed = b'See ~Nowhere~ here. ~Getting Started~'
        p.wait(lambda: p.js('return tv2bkPage.state.docs[0].file.size') ==
               len(read(SAMPLE) + typed), what='the name taken')
        p.wait_converted('editor-help.tav')
        p.find('#download-source').click()
        source = p.downloaded('editor-help.tav')
        self.assertEqual(source, read(SAMPLE) + typed)
        p.find('#download-one').click()
        native = os.path.join(self.scratch, 'edited.hlp')
        subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'), self.write('edited.tav', source),
                        native], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(p.downloaded('editor-help.hlp'), read(native))
        # A character code page 437 lacks is refused as it is typed, and named.
        content.send_keys('€')
        refused = 'Not typed: code page 437 has no byte for “€” (U+20AC).'
        p.wait(lambda: p.find('#message').text == refused, what='the refusal')
        self.assertNotIn('€', content.text)

    def test_quick_edits_convert_and_check_as_the_commands_do(self):
        p = self.page
        fixtures = [os.path.join(CHECK_FIXTURES, n) for n in ('main.tav', 'more.tav')]
        p.pick_files(*fixtures)
        for name in ('main.tav', 'more.tav'):
            p.wait_converted(name)
        p.wait_checked()
        content = self.edit('main.tav')
        # Typed without waiting: a topic the other file refers to, a line longer than a piece
        # with a reference past the cut, keys taken back, and two lines put before the first
        # (the topics and the marks move down).
        content.send_keys(page.Keys.CONTROL, page.Keys.END)
        at_end = [':Missing Page', page.Keys.ENTER, 'See ~Printing~ and ', 'z' * 250,
                  ' ~Gone~ end', page.Keys.BACKSPACE * 3]
        content.send_keys(*at_end)
        content.send_keys(page.Keys.CONTROL, page.Keys.HOME)
        content.send_keys(page.Keys.ENTER, page.Keys.ENTER)
        keys = sum(len(k) for k in at_end) + 2
        p.wait(lambda: p.js('return tv2bkPage.state.docs[0].edits') == keys, what='every key taken')
        p.wait_converted('main.tav')
        p.wait_checked()
        p.find('#download-source').click()
        source = p.downloaded('main.tav')
        self.assertTrue(source.startswith(b'\r\n\r\n:Main Menu'), source[:20])
        p.find('#download-one').click()
        folder = os.path.join(self.scratch, 'quick')
        os.makedirs(folder, exist_ok=True)
        edited = os.path.join(folder, 'main.tav')
        with open(edited, 'wb') as f:
            f.write(source)
        shutil.copy(fixtures[1], folder)
        subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'), edited, os.path.join(folder, 'main.hlp')],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(p.downloaded('main.hlp'), read(os.path.join(folder, 'main.hlp')))
        # The problems are the checker's for the project as it now is.
        native = subprocess.run([os.path.join(NATIVE, 'check', 'tv2bk-check'), 'main.tav', 'more.tav'],
                                cwd=folder, capture_output=True, text=True).stdout.splitlines()
        shown = [b.split(' ', 1)[1] for b in p.js(
            'return [...document.querySelectorAll("#problems .problem button")].map((b) => b.textContent)')]
        self.assertEqual(shown, native)
        # The topic typed in one file answers the other's reference to it.
        self.assertNotIn('Missing_Page', '\n'.join(shown))
        # The editor marks the lines of the file's errors and warnings, and the topics are
        # listed at the lines that now define them.
        marked = p.js('return [...document.querySelectorAll("#editor-pane .cm-line")].flatMap('
                      '(l, i) => l.querySelector(".cm-lintRange-error, .cm-lintRange-warning")'
                      ' ? [i + 1] : [])')
        self.assertEqual(marked, sorted({int(line.split(':')[1]) for line in native
                                         if line.startswith('main.tav:') and ': note:' not in line}))
        lines = source.split(b'\r\n')
        # Each topic's line, under its file's name.
        places = p.js('let file = null; const places = [];'
                      'for (const li of document.querySelectorAll("#topics li")) {'
                      '  if (li.classList.contains("topic-file")) file = li.textContent;'
                      '  else if (li.querySelector(".at")) places.push([file, li.querySelector(".at").textContent]);'
                      '} return places;')
        self.assertEqual([n for f, n in places if f == 'main.tav'], ['3', '8'])
        self.assertEqual([lines[int(n) - 1] for f, n in places if f == 'main.tav'],
                         [b':Main Menu', b':Missing Page'])

    def test_an_empty_file_takes_what_is_typed(self):
        p = self.page
        p.drop('[new File([], "empty.tav")]')
        self.assertEqual(p.wait_converted('empty.tav')['status'], 'done')
        self.edit('empty.tav').send_keys('Typed ~T~')
        p.wait(lambda: p.doc('empty.tav')['lines'] == 1, what='the edit converted')
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('empty.hlp'), b'Typed {T}\r\n')

    def test_line_ends_and_bytes_come_back_as_they_were(self):
        p = self.page
        original = b'one\r\ntwo\rthree\nfour\r\n\xe1\xfe\r\n'
        p.pick_files(self.write('ends.tav', original))
        self.assertEqual(p.wait_converted('ends.tav')['status'], 'done')
        content = self.edit('ends.tav')
        self.assertEqual([l.text for l in p.find_all('#editor-pane .cm-line')],
                         ['one', 'two', 'three\u240afour', 'ß■', ''])
        content.send_keys(page.Keys.CONTROL, page.Keys.HOME)
        content.send_keys('X')
        p.wait(lambda: p.js('return tv2bkPage.state.docs[0].file.size') == len(original) + 1,
               what='the edit converted')
        p.find('#download-source').click()
        self.assertEqual(p.downloaded('ends.tav'), b'X' + original)
        # In the .zip of all the files too, with the conversion of those bytes beside it.
        p.wait_converted('ends.tav')
        p.find('#download-all').click()
        native = os.path.join(self.scratch, 'ends.hlp')
        subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'),
                        self.write('edited.tav', b'X' + original), native],
                       check=True, stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(self.write('all.zip', p.downloaded('tv2bk-converted.zip'))) as z:
            self.assertEqual([(n, z.read(n)) for n in z.namelist()],
                             [('ends.tav', b'X' + original), ('ends.hlp', read(native))])


class KeyboardTest(PageTest):
    """The page by the keyboard and a screen reader: the lists are one Tab stop each with the
    arrows inside, skip links lead to the panes, a finished conversion is announced, and the
    accessibility check finds nothing serious in each state visited."""

    def assert_accessible(self, state):
        self.assertEqual(a11y.serious_violations(self.page), [], state)

    def test_keys_and_the_accessibility_check(self):
        p = self.page
        self.assert_accessible('the empty page')
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        self.assertEqual(p.wait(lambda: p.find('#announce').get_attribute('textContent')),
                         'editor-help.tav converted: 6 errors, 3 warnings.')
        self.assertEqual(p.find('#source-pane').get_attribute('aria-label'),
                         'Source of editor-help.tav')
        # From the first control to the source pane: each list is passed with one Tab, however
        # many files, topics and problems it holds.
        def presses():
            p.js('document.getElementById("paste-open").focus()')
            n = 0
            while p.js('return document.activeElement.id') != 'source-pane' and n < 60:
                p.driver.switch_to.active_element.send_keys(page.Keys.TAB)
                n += 1
            return n
        alone = presses()
        self.assertLess(alone, 15)
        p.drop('[new File([":A\\r\\n~B~\\r\\n"], "a.tav"),'
               ' new File([":B\\r\\n~A~\\r\\n"], "b.tav")]')
        p.wait_checked()
        p.js('document.querySelector("#files .file-name").click()')
        self.assertEqual(presses(), alone)
        # The problems: the arrows go from one to the next, and the line above the list says so.
        p.find('body').send_keys(page.Keys.F8)
        p.driver.switch_to.active_element.send_keys(page.Keys.F8)
        p.find('#problems button[aria-current="true"]').send_keys(page.Keys.ARROW_DOWN)
        self.assertTrue(p.find('#problem-status').text.startswith('problem 3 of 9: '))
        self.assertEqual(p.js('return document.activeElement.dataset.key'), 'problem:2')
        p.driver.switch_to.active_element.send_keys(page.Keys.END)
        self.assertTrue(p.find('#problem-status').text.startswith('problem 9 of 9: '))
        self.assert_accessible('a problem selected')
        # A skip link takes the focus to the pane it names.
        p.js('document.querySelector(".skip a[href=\'#result-pane\']").focus()')
        p.driver.switch_to.active_element.send_keys(page.Keys.ENTER)
        self.assertEqual(p.js('return document.activeElement.id'), 'result-pane')
        p.find('#paste-open').click()
        p.find('#help-open').click()
        self.assert_accessible('Paste and Help open')
        try:
            p.color_scheme('dark')
            self.assert_accessible('the dark scheme')
        finally:
            p.color_scheme('light')
        # The editor: the skip link to the source leads into it, and the check finds nothing
        # serious with its marks shown.
        p.find('#edit').click()
        p.wait(lambda: p.find_all('#editor-pane .cm-lintRange'), what='the editor and its marks')
        p.find('#result-pane').click()
        p.js('document.querySelector(".skip a[href=\'#source-pane\']").focus()')
        p.driver.switch_to.active_element.send_keys(page.Keys.ENTER)
        self.assertEqual(p.js('return document.activeElement.getAttribute("aria-label")'),
                         'Source of editor-help.tav, editable')
        self.assert_accessible('the editor')
        # Each edit converts the file again; what is announced changes only with what it says.
        p.js('window.announced = []; new MutationObserver(() => announced.push('
             'document.getElementById("announce").textContent)).observe('
             'document.getElementById("announce"),'
             ' {childList: true, characterData: true, subtree: true})')
        content = p.find('#editor-pane .cm-content')
        content.send_keys(page.Keys.CONTROL, page.Keys.HOME)
        content.send_keys(page.Keys.DOWN, page.Keys.DOWN)  # to the blank third line
        said = 'editor-help.tav converted: %d errors, 3 warnings.'
        for typed, heard in (('x', [said % 6]), ('y', []), (' ~Gone~', [said % 7])):
            size = p.js('return tv2bkPage.state.docs[0].file.size')
            p.js('announced.length = 0')
            content.send_keys(typed)
            p.wait(lambda: p.js('const d = tv2bkPage.state.docs[0];'
                                'return d.status === "done" && !d.stale && !tv2bkPage.state.checking'
                                ' && d.file.size === arguments[0]',
                                size + len(typed)), what='the edit converted')
            self.assertEqual(p.js('return announced')[-1:], heard, typed)


class LookTest(PageTest):

    def test_control_edges_stand_out_in_both_schemes(self):
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        controls = ('.toolbar button:enabled, .toolbar .button, select, input[type="search"],'
                    ' input[type="text"], textarea, .file-head button:enabled, .problems-head'
                    ' button, .file .remove')
        try:
            for scheme in ('light', 'dark'):
                p.color_scheme(scheme)
                ratios = p.js(EDGE_CONTRAST, controls)
                self.assertGreater(len(ratios), 10)
                low = [(name, round(r, 2)) for name, r in ratios if r < 3]
                self.assertEqual(low, [], scheme)
            p.screenshot(os.path.join(WEB_BUILD, 'screenshot-dark.png'))
        finally:
            p.color_scheme('light')


    def test_every_control_has_a_name_in_words(self):
        # What a screen reader says for each control a keyboard reaches: a name with a letter or
        # digit in it, not a bare symbol.
        p = self.page
        p.find('#sample').click()
        p.drop('[new File([":a\\r\\n"], "a.tav")]')
        p.wait_checked()
        p.find('#paste-open').click()
        p.find('#help-open').click()
        named = p.focusable_names()
        self.assertGreater(len(named), 20)
        self.assertEqual([(role, name) for role, name, _ in named
                          if role != 'RootWebArea' and not re.search(r'\w', name)], [])
        # A file's name tells how its conversion stands.
        self.assertEqual(sorted((name, description) for _, name, description in named
                                if name.endswith('.tav') and ' ' not in name),
                         [('a.tav', '✓ no problems'), ('editor-help.tav', '6 errors, 3 warnings')])


class NarrowWindowTest(PageTest):
    width, height = 600, 900

    def test_panes_stack_in_a_narrow_window(self):
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        source = p.find('#source-pane').rect
        result = p.find('#result-pane').rect
        self.assertLessEqual(source['y'] + source['height'], result['y'])
        self.assertLessEqual(p.js('return document.documentElement.scrollWidth'), self.width)
        # A label stays on the line of its control.
        label, select = p.find('label[for="encoding"]').rect, p.find('#encoding').rect
        self.assertLess(abs((label['y'] + label['height'] / 2) -
                            (select['y'] + select['height'] / 2)), 2)
        p.screenshot(os.path.join(WEB_BUILD, 'screenshot-narrow.png'))


class MissingFilesTest(PageTest):
    """The page served without its sample and its wasm: each failure is said in its words."""
    missing = ('editor-help.tav', 'tv2bk-core.wasm')

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='tv2bk-web-test-')
        cls.site = os.path.join(cls.scratch, 'site')
        os.mkdir(cls.site)
        for name in os.listdir(SITE):
            if name not in cls.missing and os.path.isfile(os.path.join(SITE, name)):
                shutil.copy(os.path.join(SITE, name), cls.site)
        cls.page = page.Page(cls.site)

    def tearDown(self):
        # The missing files are the only requests that fail, and the only errors logged (a
        # worker's failed request is not logged on the page).
        self.logged = [e['message'] for e in self.page.driver.get_log('browser')
                       if e['level'] == 'SEVERE']
        self.assertEqual([m for m in self.logged if not any(n in m for n in self.missing)], [])
        self.assert_only_local_requests()

    def test_a_sample_not_found_is_said_so(self):
        p = self.page
        p.find('#sample').click()
        p.wait(lambda: p.find('#message').text, what='a message')
        self.assertEqual(p.find('#message').text,
                         'The sample could not be loaded: the server answered 404 File not found')
        self.assertEqual(p.js('return tv2bkPage.state.docs.length'), 0)

    def test_a_converter_that_cannot_load_is_said_so(self):
        p = self.page
        p.drop('[new File([":a\\r\\n"], "a.tav")]')
        self.assertEqual(p.wait_converted('a.tav')['status'], 'failed')
        self.assertTrue(p.find('#message').text.startswith(
            'The converter could not be loaded, so a.tav was not converted.'), p.find('#message').text)


class PackageTest(PageTest):
    """The page as a user takes it away: tv2bk-VERSION-web.zip, unpacked and served as it is."""

    @classmethod
    def setUpClass(cls):
        # The zip of this version (an older one may lie beside it); make test-web writes it.
        with open(os.path.join(ROOT, 'CMakeLists.txt'), encoding='utf-8') as f:
            version = re.search(r'project\(tv2bk VERSION (\S+)', f.read()).group(1)
        cls.package = package = os.path.join(WEB_BUILD, 'tv2bk-%s-web.zip' % version)
        if not os.path.exists(package):
            raise AssertionError('no %s: make package-web writes it' % package)
        cls.unpacked = tempfile.mkdtemp(prefix='tv2bk-web-unpacked-')
        with zipfile.ZipFile(package) as z:
            z.extractall(cls.unpacked)
        cls.scratch = tempfile.mkdtemp(prefix='tv2bk-web-test-')
        cls.page = page.Page(cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        subprocess.run(['rm', '-rf', cls.unpacked], check=False)

    def test_the_unpacked_page_converts_the_sample(self):
        self.assertIn('MIT', read(os.path.join(self.unpacked, 'LICENSE.txt')).decode())
        self.assertIn(b'MIT', read(os.path.join(self.unpacked, 'index.html')))
        p = self.page
        p.find('#sample').click()
        self.assertEqual(p.wait_converted('editor-help.tav')['status'], 'done')
        p.find('#download-one').click()
        self.assertEqual(p.downloaded('editor-help.hlp'), read(EXPECTED))

    def test_the_zip_holds_nothing_of_the_machine_or_the_hour(self):
        # Every entry carries the last commit's time and a fixed mode, and nothing of the
        # machine: packing the same page again, a year later, with another umask and time zone,
        # gives the same bytes. (tests/web_reproducible_test.sh compares two whole builds.)
        epoch = int(subprocess.run(['bash', os.path.join(ROOT, 'tools', 'source-date-epoch.sh')],
                                   check=True, capture_output=True, text=True).stdout)
        with zipfile.ZipFile(self.package) as z:
            entries = z.infolist()
        # A zip's clock ticks in 2 s, read here as UTC.
        self.assertEqual([(e.filename, abs(calendar.timegm(e.date_time + (0, 0, 0)) - epoch) < 2,
                           e.external_attr >> 16, e.extra) for e in entries],
                         [(e.filename, True, 0o100644, b'') for e in entries],
                         'not the last commit\'s time (packed before it? make package-web)')
        again = os.path.join(self.scratch, 'again', os.path.basename(self.package))
        subprocess.run(['bash', '-c', 'umask 0077 && TZ=Pacific/Kiritimati faketime -f +400d '
                        'bash "$@"', 'pack', os.path.join(ROOT, 'tools', 'package-web.sh'), SITE,
                        again] + [e.filename for e in entries], check=True)
        self.assertTrue(read(again) == read(self.package),
                        'a second packing differs from ' + self.package)


if __name__ == '__main__':
    unittest.main()
