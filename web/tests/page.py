"""The browser tests' one module of page helpers: a headless Chromium (Debian's, through
chromedriver) on the page served from a folder on 127.0.0.1, and the few things the tests do
with it. Nothing else drives the browser."""
import json
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys  # noqa: F401 (for the tests)

import serve

CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('CHROMEDRIVER', '/usr/bin/chromedriver')


class Page:
    """One browser with its own profile and download folder, on the page at `folder`."""

    def __init__(self, folder, width=1280, height=800):
        self.server = serve.start(folder)
        self.url = self.server.url
        self.profile = tempfile.mkdtemp(prefix='tv2bk-chromium-')
        self.downloads = tempfile.mkdtemp(prefix='tv2bk-downloads-')
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--user-data-dir=' + self.profile,
                     '--window-size=%d,%d' % (width, height),
                     # Any name but the local address fails to resolve, so that a request to
                     # another origin could never leave the machine; the log below tells it.
                     '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # Chromium's sandbox refuses to run as root
        options.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        # The window's frame takes room of its own: the page gets exactly width x height.
        frame = self.driver.execute_script(
            'return [outerWidth - innerWidth, outerHeight - innerHeight]')
        self.driver.set_window_size(width + frame[0], height + frame[1])
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {
            'behavior': 'allow', 'downloadPath': self.downloads})
        self.requests = []
        self._settled = None

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.shutdown()
            shutil.rmtree(self.profile, ignore_errors=True)
            shutil.rmtree(self.downloads, ignore_errors=True)

    def open(self):
        """Opens the page afresh, with an empty download folder (a second download of one name
        would otherwise be saved under another)."""
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        # Each test starts without the session an earlier one left in this browser.
        self.driver.execute_cdp_cmd('Storage.clearDataForOrigin', {
            'origin': self.url.rstrip('/'), 'storageTypes': 'indexeddb'})
        self.driver.get(self.url)
        self.wait(lambda: self.js('return !!window.tv2bkPage'))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def js_async(self, script, *args):
        """Runs `script` with a callback as its last argument (arguments[arguments.length-1])."""
        return self.driver.execute_async_script(script, *args)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def find_all(self, css):
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def wait(self, condition, timeout=60, what='condition'):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError('timed out waiting for ' + what)
            time.sleep(0.05)

    def settled(self, script, period):
        """The value of `script` once it has been the same, and true, for `period` seconds
        (None until then): for a state the page keeps a guard time on."""
        value = self.js(script)
        if not value:
            self._settled = None
            return None
        now = time.monotonic()
        if not self._settled or self._settled[0] != value:
            self._settled = (value, now)
        return value if now - self._settled[1] >= period else None

    def pick_files(self, *paths):
        """Gives the files to the page's file picker, as a user choosing them does."""
        self.find('#pick').send_keys('\n'.join(os.path.abspath(p) for p in paths))

    def drop(self, make_files, then='null'):
        """Drops the Files that the JavaScript expression `make_files` builds in the page, through
        the page's own drop handler; returns the expression `then`, evaluated right after."""
        return self.js('const files = (%s); const data = new DataTransfer();'
                       'for (const f of files) data.items.add(f);'
                       'document.querySelector(".content").dispatchEvent(new DragEvent('
                       '"drop", {dataTransfer: data, bubbles: true, cancelable: true}));'
                       'return (%s);' % (make_files, then))

    def doc(self, name):
        """The page's record of file `name`: status, percent, line and problem counts, messages,
        and whether an edit of it is still being converted (stale)."""
        return self.js('''
            const d = tv2bkPage.state.docs.find((x) => x.name === arguments[0]);
            if (!d) return null;
            return {status: d.status, percent: d.percent, percents: d.percents, messages: d.messages,
                    lines: d.index ? d.index.count : null, problems: d.problemCount,
                    stale: !!d.stale};
        ''', name)

    def wait_converted(self, name, timeout=120):
        return self.wait(lambda: (lambda d: d if d and d['status'] in (
            'done', 'failed', 'cancelled') and not d['stale'] else None)(self.doc(name)), timeout,
            'the conversion of ' + name)

    def wait_checked(self, timeout=60):
        """Waits until no file converts and the joint check of the files, if any, has ended."""
        self.wait(lambda: self.js('const s = tv2bkPage.state;'
                                  'return !s.checking && s.docs.every((d) =>'
                                  '  ["done", "failed", "cancelled"].includes(d.status))'),
                  timeout, 'the end of the check')

    def downloaded(self, name, timeout=60):
        """The bytes of `name` once its download has finished."""
        path = os.path.join(self.downloads, name)
        self.wait(lambda: os.path.exists(path) and not os.path.exists(path + '.crdownload'),
                  timeout, 'the download of ' + name)
        with open(path, 'rb') as f:
            return f.read()

    def visible_rows(self, pane):
        """The texts of the rows shown in pane 'source' or 'result': (number, text)."""
        return self.js('''
            return [...document.querySelectorAll('#' + arguments[0] + '-pane .row')].map(
                (r) => [r.querySelector('.ln').textContent, r.querySelector('.tx').textContent,
                        r.classList.contains('marked')]);
        ''', pane)

    def pane_view(self, pane):
        """Where pane 'source' or 'result' stands: its scrollTop, the line number of the first
        row in its rectangle, and whether a marked row is shown and lies wholly inside it."""
        return self.js('''
            const pane = document.getElementById(arguments[0] + '-pane');
            const box = pane.getBoundingClientRect();
            const top = box.top + pane.clientTop, bottom = top + pane.clientHeight;
            const rows = [...pane.querySelectorAll('.row')];
            const first = rows.find((r) => r.getBoundingClientRect().top >= top - 0.5);
            const marked = pane.querySelector('.row.marked');
            const m = marked && marked.getBoundingClientRect();
            return {scrollTop: pane.scrollTop,
                    first: first ? first.querySelector('.ln').textContent : null,
                    markedInside: !!m && m.top >= top - 0.5 && m.bottom <= bottom + 0.5,
                    marked: marked ? marked.querySelector('.ln').textContent : null};
        ''', pane)

    def network_urls(self):
        """Every URL the browser requested so far, from its network log (page and workers)."""
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                self.requests.append(message['params']['request']['url'])
        return list(self.requests)

    def color_scheme(self, scheme):
        """Makes the page see a system preference of 'light' or 'dark' colours."""
        self.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})

    def focusable_names(self):
        """(role, name, description) of every control a keyboard reaches, as the browser's
        accessibility tree (what a screen reader reads) has them."""
        tree = self.driver.execute_cdp_cmd('Accessibility.getFullAXTree', {})
        named = []
        for node in tree['nodes']:
            props = {p['name']: p.get('value', {}).get('value') for p in node.get('properties', [])}
            if not node.get('ignored') and props.get('focusable'):
                named.append((node.get('role', {}).get('value'),
                              node.get('name', {}).get('value', ''),
                              node.get('description', {}).get('value', '')))
        return named

    def screenshot(self, path):
        self.driver.save_screenshot(path)
