# SPDX-License-Identifier: MIT
"""Screenshots of the page as a help author sees it: the sample in the editor with its marks, a
problem chosen (both panes at it), at the window sizes the layout is made for, in the light and
the dark scheme, and with Paste and Help open. Writes NAME-WIDTHxHEIGHT-SCHEME.png into a folder;
with --doc also doc/web-screenshot.png.

    /usr/bin/python3 web/tests/screenshots.py [FOLDER] [--doc]   (FOLDER: build-web/screenshots)
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
import page  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
SITE = os.environ.get('TV2BK_WEB_SITE', os.path.join(ROOT, 'build-web', 'site'))
SIZES = ((1280, 720), (1366, 768), (1400, 700), (1920, 1080), (420, 800))
DOC_SIZE = (1280, 800)
SCHEMES = ('light', 'dark')
PROBLEM = 2  # the one chosen: a dangling reference beside a lone tilde, both marked


def resize(p, frame, width, height):
    """The page given exactly width x height, the window's frame (measured once, at a size the
    window can take: it keeps a minimum width) added."""
    p.driver.set_window_size(width + frame[0], height + frame[1])
    p.wait(lambda: p.js('return [innerWidth, innerHeight]') == [width, height], what='the size')


def settle(p):
    """Waits until the editor shows the marks and both panes have drawn their rows."""
    p.wait(lambda: p.find_all('#editor-pane .cm-lintRange') and
           p.find_all('#result-pane .row .tx span'), what='the marks drawn')
    p.js('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))')


def main(argv):
    folder = next((a for a in argv if not a.startswith('--')),
                  os.path.join(ROOT, 'build-web', 'screenshots'))
    os.makedirs(folder, exist_ok=True)
    p = page.Page(SITE, *DOC_SIZE)
    try:
        frame = p.js('return [outerWidth - innerWidth, outerHeight - innerHeight]')
        p.open()
        p.find('#sample').click()
        p.wait_converted('editor-help.tav')
        p.wait_checked()
        p.find('#edit').click()
        p.wait(lambda: p.find_all('#editor-pane .cm-content'), what='the editor')
        for _ in range(PROBLEM):
            p.js('document.getElementById("next-problem").click()')
        settle(p)
        written = []
        shot = os.path.join(folder, 'editor-%dx%d-light.png' % DOC_SIZE)
        p.screenshot(shot)
        written.append(shot)
        if '--doc' in argv:
            shutil.copyfile(shot, os.path.join(ROOT, 'doc', 'web-screenshot.png'))
        for panels in (False, True):
            if panels:
                p.find('#paste-open').click()
                p.find('#help-open').click()
            for width, height in SIZES:
                resize(p, frame, width, height)
                for scheme in SCHEMES:
                    p.color_scheme(scheme)
                    settle(p)
                    shot = os.path.join(folder, '%s-%dx%d-%s.png' % (
                        'panels' if panels else 'editor', width, height, scheme))
                    p.screenshot(shot)
                    written.append(shot)
        print('\n'.join(written))
    finally:
        p.close()


if __name__ == '__main__':
    main(sys.argv[1:])
