"""Keystroke to result on the page's editor: a generated help source of 10,000 lines opened in
the editor in headless Chromium, then keystrokes typed one at a time, each timed from the key
to the file converted and checked again, its result rows and problems drawn (the page's own
clock). Prints the median and the 95th percentile, and whether the page's last result is the
command's conversion of its last source.

Usage: bench/web_edit_bench.py [SITE [NATIVE_BUILD]] (make bench-web). BENCH_EDIT_LINES sets the
lines (default 10000), BENCH_EDIT_KEYS the keystrokes (default 40), BENCH_EDIT_ENTER how often
a key is Enter rather than a letter (default every 10th; 0 never); the file has as many lines
fewer as Enter adds. The keys are typed at the end of a line of plain text halfway down, the
result pane scrolled there. Reports; never fails."""
import base64
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'web', 'tests'))
import page  # noqa: E402

# Types one key into the editor and answers, once the file is converted and checked again, how
# many milliseconds that took: from the key to the frame after the result pane's rows and the
# problems list are drawn for the text with that key in it (the page's own clock), the file
# downloadable.
ONE_KEY = """
const [newLine, done] = arguments;
const state = tv2bkPage.state;
const doc = state.docs[0];
const edit = (doc.edits || 0) + 1;
const shown = () => doc.edits === edit && doc.shownEdit === edit && !doc.stale && !state.checking;
// Looked at whenever the result pane's rows change (and every few ms besides), then timed at
// the start of the next frame, the one that paints them.
let ended = false;
const end = () => {
  if (ended || !shown()) return;
  ended = true;
  observer.disconnect();
  requestAnimationFrame(() => done(performance.now() - start));
};
const observer = new MutationObserver(end);
observer.observe(document.getElementById('result-pane'), { childList: true, subtree: true });
const poll = () => { end(); if (!ended) setTimeout(poll, 5); };
const start = performance.now();
if (newLine) document.execCommand('insertParagraph');
else document.execCommand('insertText', false, 'x');
poll();
"""


# The bytes of the file's source or result (arguments[0]: 'file' or 'output'), in base64.
BYTES = """
const [what, done] = arguments;
const reader = new FileReader();
reader.onload = () => done(reader.result.split(',')[1]);
reader.readAsDataURL(tv2bkPage.state.docs[0][what]);
"""


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-web', 'site')
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'build')
    lines = int(os.environ.get('BENCH_EDIT_LINES', '10000'))
    keys = int(os.environ.get('BENCH_EDIT_KEYS', '40'))
    every = int(os.environ.get('BENCH_EDIT_ENTER', '10'))
    with tempfile.TemporaryDirectory(prefix='tv2bk-edit-bench-') as work:
        source = os.path.join(work, 'edit.tav')
        big = os.path.join(work, 'big.tav')
        subprocess.run([os.path.join(build, 'bench', 'tv2bk-gen-help'), '1', big], check=True,
                       stdout=subprocess.DEVNULL)
        breaks = keys // every if every > 0 else 0
        with open(big, 'rb') as f:
            rows = f.read().split(b'\r\n')[:lines - breaks]
        kept = b'\r\n'.join(rows) + b'\r\n'
        with open(source, 'wb') as f:
            f.write(kept)
        at = next(n for n in range(len(rows) // 2, len(rows))
                  if re.fullmatch(rb'[a-z][a-z ,.;]*', rows[n])) + 1
        p = page.Page(site)
        try:
            p.open()
            p.pick_files(source)
            p.wait_converted('edit.tav')
            p.find('#edit').click()
            content = p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')[0]
            # To the end of line `at` (the editor's own "go to line"), and the result there.
            content.send_keys(page.Keys.CONTROL, page.Keys.ALT, 'g')
            p.wait(lambda: p.find_all('.cm-panel input'), what='go to line')[0].send_keys(
                str(at), page.Keys.ENTER)
            content.send_keys(page.Keys.END)
            p.js('document.getElementById("result-pane").scrollTop = arguments[0]', (at - 5) * 20)
            p.wait(lambda: any(r[0] == str(at) for r in p.visible_rows('result')),
                   what='the result at line %d' % at)
            times = [p.js_async(ONE_KEY, every > 0 and k % every == every - 1)
                     for k in range(keys)]
            p.wait_converted('edit.tav')
            edited, result = (base64.b64decode(p.js_async(BYTES, what)) for what in ('file', 'output'))
        finally:
            p.close()
        with open(source, 'wb') as f:
            f.write(edited)
        native = os.path.join(work, 'edit.hlp')
        subprocess.run([os.path.join(build, 'app', 'tv2bk'), source, native], check=True,
                       stdout=subprocess.DEVNULL)
        with open(native, 'rb') as f:
            same = f.read() == result
    times.sort()
    p95 = times[max(0, int(round(0.95 * len(times))) - 1)]
    print('web edit bench: %d lines, %d keystrokes (%d bytes typed, every %s a line break): '
          'keystroke to result and problems median %.0f ms, p95 %.0f ms; the last result %s' % (
              lines, keys, len(edited) - len(kept), every or 'none', statistics.median(times), p95,
              'is the command\'s conversion' if same else 'DIFFERS from the command\'s conversion'))


if __name__ == '__main__':
    main()
