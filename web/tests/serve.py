"""Serves a folder on 127.0.0.1 only: `serve.py DIR [PORT]` (PORT 0 picks a free one).

Used by `make serve-web` and by the browser tests, which import `start`.
"""
import functools
import http.server
import sys
import threading

TYPES = {'.wasm': 'application/wasm', '.js': 'text/javascript', '.tav': 'text/plain',
         '.txt': 'text/plain'}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}

    def log_message(self, *args):  # quiet: the tests read their own logs
        pass


def start(folder, port=0):
    """Starts serving `folder` in a thread; returns the server (server.url is its address)."""
    handler = functools.partial(Handler, directory=folder)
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
