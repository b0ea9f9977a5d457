#!/usr/bin/env python3
"""Serves one folder over HTTP on 127.0.0.1 at a free port.

    scripts/serve.py FOLDER

Prints the address ("http://127.0.0.1:PORT/") as its first line once the
server listens, then serves until interrupted. Used by scripts/web and the
browser test.
"""
import functools
import http.server
import sys

HOST = "127.0.0.1"
ANY_FREE_PORT = 0


class Handler(http.server.SimpleHTTPRequestHandler):
    """Static files with the WebAssembly type and without caching."""

    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".data": "application/octet-stream",
    }

    def end_headers(self):
        # A rebuilt page is always loaded afresh.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        # Requests are not logged; the address line is the only output.
        pass


def main():
    if len(sys.argv) != 2:
        print("usage: serve.py FOLDER", file=sys.stderr)
        return 2
    handler = functools.partial(Handler, directory=sys.argv[1])
    with http.server.ThreadingHTTPServer((HOST, ANY_FREE_PORT), handler) as server:
        port = server.server_address[1]
        print(f"http://{HOST}:{port}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
