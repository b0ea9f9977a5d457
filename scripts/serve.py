#!/usr/bin/env python3
"""Serves one folder over HTTP on 127.0.0.1 at a free port.

    scripts/serve.py [--idle SECONDS] FOLDER

Prints the address ("http://127.0.0.1:PORT/") as its first line once the
server listens, then serves until interrupted. Used by scripts/web and the
browser test.

Only files inside FOLDER are served, after symbolic links are resolved;
folders are never listed (their index.html is served); a path that cannot
name a file (a NUL byte, undecodable bytes) gets 400; a connection that
sends nothing for SECONDS (default 10) is closed, so idle clients do not
keep a thread each. A FOLDER that is not a folder is refused with status 2.
"""
import functools
import http.server
import os
import sys
import urllib.parse

HOST = "127.0.0.1"
ANY_FREE_PORT = 0
DEFAULT_IDLE_SECONDS = 10.0
EXIT_USAGE = 2
USAGE = "usage: serve.py [--idle SECONDS] FOLDER"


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

    def send_head(self):
        # The request's path must name something inside the folder once
        # every link on the way is resolved.
        raw = urllib.parse.urlsplit(self.path).path
        try:
            decoded = urllib.parse.unquote(raw, errors="surrogatepass")
            local = os.path.realpath(self.translate_path(self.path))
        except ValueError:
            decoded = "\0"
        if "\0" in decoded:
            self.send_error(400, "Bad path")
            return None
        root = self.directory
        if local != root and not local.startswith(root + os.sep):
            self.send_error(404, "File not found")
            return None
        try:
            return super().send_head()
        except ValueError:
            self.send_error(400, "Bad path")
            return None

    def list_directory(self, path):
        # Folders are not listed.
        self.send_error(404, "File not found")
        return None

    def log_message(self, format, *args):
        # Requests are not logged; the address line is the only output.
        pass


def parse_arguments(arguments):
    """(idle seconds, folder), or None when the command line is wrong."""
    idle = DEFAULT_IDLE_SECONDS
    if len(arguments) == 3 and arguments[0] == "--idle":
        try:
            idle = float(arguments[1])
        except ValueError:
            return None
        if not idle > 0:
            return None
        arguments = arguments[2:]
    if len(arguments) != 1:
        return None
    return idle, arguments[0]


def main():
    parsed = parse_arguments(sys.argv[1:])
    if parsed is None:
        print(USAGE, file=sys.stderr)
        return EXIT_USAGE
    idle, folder = parsed
    if not os.path.isdir(folder):
        print(f"serve.py: '{folder}' is not a folder", file=sys.stderr)
        return EXIT_USAGE
    root = os.path.realpath(folder)
    handler = functools.partial(Handler, directory=root)
    Handler.timeout = idle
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
