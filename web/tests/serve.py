"""Serves a folder on 127.0.0.1 only: `serve.py DIR [PORT]` (PORT 0 picks a free one).

Every answer carries the Content-Security-Policy of the folder's index.html as a header too: a
policy in a <meta> covers the page but not its workers, which take theirs from the header of
their own script. Used by `make serve-web` and by the browser tests, which import `start`.
"""
import functools
import html.parser
import http.server
import os
import sys
import threading

TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.tav': 'text/plain',
         '.txt': 'text/plain'}


class PolicyFinder(html.parser.HTMLParser):
    """The content of the page's <meta http-equiv="Content-Security-Policy">."""

    policy = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'meta' and (attrs.get('http-equiv') or '').lower() == 'content-security-policy':
            self.policy = attrs.get('content')


def page_policy(folder):
    finder = PolicyFinder()
    with open(os.path.join(folder, 'index.html'), encoding='utf-8') as f:
        finder.feed(f.read())
    if not finder.policy:
        raise SystemExit('%s/index.html has no Content-Security-Policy' % folder)
    return finder.policy


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def __init__(self, *args, policy, **kwargs):
        self.policy = policy
        super().__init__(*args, **kwargs)

    def end_headers(self):
        self.send_header('Content-Security-Policy', self.policy)
        super().end_headers()

    def log_message(self, *args):  # quiet: the tests read their own logs
        pass


def start(folder, port=0):
    """Starts serving `folder` in a thread; returns the server (server.url is its address)."""
    handler = functools.partial(Handler, directory=folder, policy=page_policy(folder))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    server.url = 'http://127.0.0.1:%d/' % server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == '__main__':
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    server = start(folder, port)
    print('Serving %s at %s (Ctrl-C stops)' % (folder, server.url), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()
