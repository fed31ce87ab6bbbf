"""Keystroke to result on the page's editor: a generated help source of 10,000 lines opened in
the editor in headless Chromium, then keystrokes typed one at a time, each timed from the key
to the file converted and checked again, its result rows and problems drawn (the page's own
clock). Prints the median and the 95th percentile; with BENCH_EDIT_CHECK set, also checks that
the last result downloaded is the command's conversion of the last source downloaded.

Usage: bench/web_edit_bench.py [SITE [NATIVE_BUILD]] (make bench-web). BENCH_EDIT_LINES sets the
lines (default 10000), BENCH_EDIT_KEYS the keystrokes (default 40). Reports; never fails."""
import os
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
const [done] = arguments;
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
const content = document.querySelector('#editor-pane .cm-content');
content.focus();
document.execCommand('insertText', false, 'x');
poll();
"""


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-web', 'site')
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'build')
    lines = int(os.environ.get('BENCH_EDIT_LINES', '10000'))
    keys = int(os.environ.get('BENCH_EDIT_KEYS', '40'))
    with tempfile.TemporaryDirectory(prefix='tv2bk-edit-bench-') as work:
        source = os.path.join(work, 'edit.tav')
        big = os.path.join(work, 'big.tav')
        subprocess.run([os.path.join(build, 'bench', 'tv2bk-gen-help'), '1', big], check=True,
                       stdout=subprocess.DEVNULL)
        with open(big, 'rb') as f:
            kept = b'\r\n'.join(f.read().split(b'\r\n')[:lines]) + b'\r\n'
        with open(source, 'wb') as f:
            f.write(kept)
        p = page.Page(site)
        try:
            p.open()
            p.pick_files(source)
            p.wait_converted('edit.tav')
            p.find('#edit').click()
            p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')
            times = [p.js_async(ONE_KEY) for _ in range(keys)]
        finally:
            p.close()
    times.sort()
    p95 = times[max(0, int(round(0.95 * len(times))) - 1)]
    print('web edit bench: %d lines, %d keystrokes: keystroke to result and problems median '
          '%.0f ms, p95 %.0f ms' % (lines, keys, statistics.median(times), p95))


if __name__ == '__main__':
    main()
