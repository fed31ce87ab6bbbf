"""The editor server's language features on the page, in a real headless Chromium: go to a topic
(F12, Ctrl-click, a click in the result pane) with Back returning, a rename across the page's
files with the server's refusals, the hover's converted line and a quick fix. Run by
`make test-web`."""
import os
import subprocess
import sys
import unittest

from selenium.webdriver.common.action_chains import ActionChains

sys.path.insert(0, os.path.dirname(__file__))
import page  # noqa: E402
from page_test import NATIVE, PageTest, read  # noqa: E402

Keys = page.Keys
# Two files of one project (code page 437): the first refers to a topic of the second and back,
# and holds bytes above 7Fh before a reference, a lone CR and a lone LF, which come back as they
# were.
FIRST = (b':Start\r\nSee ~Other~.\r\n' + b'filler\r\n' * 60 + b'Back to ~Start~.\r\n' +
         b'Voil\x85, ~Other~ \x82\r\n' + b'line\rlone\nfeed\r\n')
SECOND = b':Other\r\nBack to ~Start~.\r\n'
# The editor's cursor and its line, read off its view.
CURSOR = ('const state = tv2bkPage.editor().state;'
          'const head = state.selection.main.head;'
          'return [head, state.doc.lineAt(head).number]')


class LanguageTest(PageTest):

    def open_two(self, *more):
        p = self.page
        p.pick_files(self.write('b.tav', SECOND), self.write('a.tav', FIRST), *more)
        for name in ('a.tav', 'b.tav'):
            self.assertEqual(p.wait_converted(name)['status'], 'done')
        p.wait_checked()
        p.js('[...document.querySelectorAll("#files .file-name")]'
             '.find((b) => b.textContent === "a.tav").click()')
        p.find('#edit').click()
        return p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')[0]

    def at(self, content, line, column):
        """Puts the editor's cursor before character `column` (1-based) of `line`."""
        content.send_keys(Keys.CONTROL, Keys.HOME)
        content.send_keys(*[Keys.DOWN] * (line - 1), Keys.HOME, *[Keys.RIGHT] * (column - 1))

    def char_of_line(self, n, index):
        """The editor's nth line element shown and the offset from its centre to character
        `index` (from 0) of it, for the pointer."""
        line = self.page.find('#editor-pane .cm-line:nth-child(%d)' % n)
        dx, dy = self.page.js(
            'const line = arguments[0], range = document.createRange();'
            'const texts = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);'
            'let at = arguments[1], node = texts.nextNode();'
            'while (at >= node.length) { at -= node.length; node = texts.nextNode(); }'
            'range.setStart(node, at); range.setEnd(node, at + 1);'
            'const c = range.getBoundingClientRect(), l = line.getBoundingClientRect();'
            'return [c.left + c.width / 2 - (l.left + l.width / 2),'
            '        c.top + c.height / 2 - (l.top + l.height / 2)]', line, index)
        return line, int(dx), int(dy)

    def rename(self, content, line, column, typed):
        """F2 at `column` of `line`, then `typed` in the dialog; gives the name it offered."""
        p = self.page
        self.at(content, line, column)
        content.send_keys(Keys.F2)
        name = p.wait(lambda: p.find_all('#rename-name'), what='the rename dialog')[0]
        offered = name.get_attribute('value')
        name.send_keys(Keys.CONTROL, 'a')
        name.send_keys(typed, Keys.ENTER)
        return offered

    def say(self, text):
        p = self.page
        p.wait(lambda: p.find('#message').text == text, what=text)

    def test_go_to_a_topic_and_back(self):
        p = self.page
        content = self.open_two()
        # A reference that names a topic is drawn as a link, its text only.
        link = p.wait(lambda: p.find_all('#editor-pane .cm-topic-link'), what='the links')[0]
        self.assertEqual(link.text, 'Other')
        # F12 on "~Start~" goes to line 1 of the same file, in the editor; Back returns.
        self.at(content, 63, 11)
        before = p.js(CURSOR)
        content.send_keys(Keys.F12)
        p.wait(lambda: p.js(CURSOR)[1] == 1, what='the cursor at the topic')
        p.driver.back()
        p.wait(lambda: p.js(CURSOR) == before, what='the cursor back')
        # Ctrl-click on "~Other~" shows b.tav at its topic; Back edits a.tav again where it was.
        content.send_keys(Keys.CONTROL, Keys.HOME)
        before = p.js(CURSOR)
        line, dx, dy = self.char_of_line(2, 6)
        ActionChains(p.driver).key_down(Keys.CONTROL).move_to_element_with_offset(
            line, dx, dy).click().key_up(Keys.CONTROL).perform()
        p.wait(lambda: p.find('#current-name').text == 'b.tav', what='b.tav shown')
        marked = p.wait(lambda: [r[0] for r in p.visible_rows('source') if r[2]])
        self.assertEqual(marked, ['1'])
        p.driver.back()
        p.wait(lambda: p.find('#current-name').text == 'a.tav', what='a.tav again')
        p.wait(lambda: p.find_all('#editor-pane .cm-content') and p.js(CURSOR) == before,
               what='the editor again')
        # A plain click on the reference in the result pane goes there too, and Back returns.
        link = p.wait(lambda: [b for b in p.find_all('#result-pane button.jump') if 'Other' in b.text])
        link[0].click()
        p.wait(lambda: p.find('#current-name').text == 'b.tav', what='b.tav shown')
        p.driver.back()
        p.wait(lambda: p.find_all('#editor-pane .cm-content') and p.js(CURSOR) == before,
               what='the editor again')
        # The hover shows the line converted and where the reference leads.
        line, dx, dy = self.char_of_line(2, 6)
        ActionChains(p.driver).move_to_element_with_offset(line, dx, dy).perform()
        hover = p.wait(lambda: p.find_all('.hover-line'), what='the hover')[0]
        self.assertEqual(hover.text, 'See {Other}.\nReference to Other, defined in b.tav line 1')
        # b.tav removed from the page is gone from the library: no link, nowhere to go.
        p.find('[aria-label="Remove b.tav"]').click()
        p.wait(lambda: not p.find_all('#editor-pane .cm-topic-link'), what='the link gone')
        content = p.find('#editor-pane .cm-content')  # the editor opened again by Back
        self.at(content, 2, 7)
        content.send_keys(Keys.F12)
        self.say('No topic to go to: the cursor is on no reference that names one.')

    def test_the_files_are_checked_in_the_order_of_their_names(self):
        p = self.page
        # Picked z first: a.tav still comes first, so the second definition is z.tav's.
        p.pick_files(self.write('z.tav', b':Same\r\n'), self.write('a.tav', b':Same\r\n'))
        for name in ('z.tav', 'a.tav'):
            p.wait_converted(name)
        p.wait_checked()
        self.assertEqual(p.js('return [...document.querySelectorAll("#problems .problem button")]'
                              '.map((b) => b.textContent)'),
                         ['✖ z.tav:1:1: error: topic "Same" defined a second time [duplicate-topic]',
                          'ℹ a.tav:1:1: note: "Same" first defined here'])

    def test_rename_a_topic_across_two_files(self):
        p = self.page
        # A file larger than the editor takes is not held by the library: it is named.
        large = b'filler\r\n' * ((10 << 20) // 8 + 1)
        content = self.open_two(self.write('large.tav', large))
        self.assertEqual(self.rename(content, 2, 7, 'Café Side'), 'Other')
        self.say('Renamed “Other” to “Café Side” in 2 files. Not looked at, over 10 MiB: large.tav.')
        renamed = {'a.tav': FIRST.replace(b'~Other~', b'~Caf\x82 Side~'),
                   'b.tav': SECOND.replace(b':Other', b':Caf\x82 Side')}
        p.wait(lambda: p.js('return tv2bkPage.state.docs.map((d) => d.file.size)') ==
               [len(renamed['b.tav']), len(renamed['a.tav']), len(large)], what='both renamed')
        p.wait_checked()
        for name, source in renamed.items():
            p.js('[...document.querySelectorAll("#files .file-name")]'
                 '.find((b) => b.textContent === arguments[0]).click()', name)
            p.find('#download-source').click()
            self.assertEqual(p.downloaded(name), source)
            p.find('#download-one').click()
            hlp = name.replace('.tav', '.hlp')
            native = os.path.join(self.scratch, 'native-' + hlp)
            subprocess.run([os.path.join(NATIVE, 'app', 'tv2bk'), self.write('n-' + name, source),
                            native], check=True, stdout=subprocess.DEVNULL)
            self.assertEqual(p.downloaded(hlp), read(native))
        # The lone LF is the one problem left.
        self.assertEqual(p.find('#problem-count').text, '(0 errors, 1 warning)')

    def test_a_refused_rename_says_why(self):
        p = self.page
        content = self.open_two()
        # The name of another topic, as the server refuses it.
        self.rename(content, 2, 7, 'Start')
        self.say('Not renamed: a topic "Start" exists already.')
        # Plain text is no topic name.
        self.at(content, 3, 2)
        content.send_keys(Keys.F2)
        self.say('Not renamed: only a topic name or a reference can be renamed.')
        self.assertEqual(p.js('return tv2bkPage.state.docs.map((d) => d.file.size)'),
                         [len(SECOND), len(FIRST)])

    def test_quick_fixes(self):
        p = self.page
        create = ['Create the topic "Statr" at the end of the file',
                  'Create the topic "Statr" in Statr.tav', 'Use the existing topic: "Start"']
        # (the encoding, the file, the text its first mark covers, the fixes it offers, the one
        # applied, the bytes after it)
        cases = [
            ('cp437', b':Start\r\nSee ~Statr~.\r\n', '~Statr~', create, 2,
             b':Start\r\nSee ~Start~.\r\n'),
            # The checker's columns are bytes: under UTF-8 the mark is still on the reference.
            ('utf8', ':Start\r\nVoilà é ~Statr~.\r\n'.encode(), '~Statr~', create, 2,
             ':Start\r\nVoilà é ~Start~.\r\n'.encode()),
            # The checker's own fix of line ends, which this editor keeps as bytes: every lone
            # LF of the file becomes CR LF, the lone CR stays.
            ('cp437', b':Start\r\none\ntwo\rthree\nfour\r\n', '\u240a',
             ['Rewrite the line ends as CR LF'], 0, b':Start\r\none\r\ntwo\rthree\r\nfour\r\n'),
        ]
        for encoding, source, marked, offered, chosen, fixed in cases:
            p.open()
            p.js('const s = document.getElementById("encoding"); s.value = arguments[0];'
                 's.dispatchEvent(new Event("change"))', encoding)
            p.pick_files(self.write('fix.tav', source))
            self.assertEqual(p.wait_converted('fix.tav')['status'], 'done')
            p.find('#edit').click()
            mark = p.wait(lambda: p.find_all('#editor-pane .cm-lintRange-error, '
                                             '#editor-pane .cm-lintRange-warning'), what='the mark')[0]
            self.assertEqual(mark.text, marked)
            ActionChains(p.driver).move_to_element(mark).perform()
            actions = p.wait(lambda: [b.text for b in p.find_all('.cm-diagnosticAction')],
                             what='the fixes')
            self.assertEqual(actions, offered)
            p.find_all('.cm-diagnosticAction')[chosen].click()
            p.wait(lambda: p.js('return tv2bkPage.state.docs[0].file.size') == len(fixed) and
                   p.js('return tv2bkPage.state.docs[0].status') == 'done', what='the fix converted')
            p.find('#download-source').click()
            self.assertEqual(p.downloaded('fix.tav'), fixed)
            self.assertEqual(p.find('#problem-count').text, '(0 errors, 0 warnings)')


if __name__ == '__main__':
    unittest.main()
