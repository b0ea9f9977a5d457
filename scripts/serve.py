#!/usr/bin/env python3
"""Serves one folder over HTTP, by default on 127.0.0.1 at a free port.

    scripts/serve.py [--bind ADDRESS] [--port N] [--idle SECONDS] FOLDER

Prints the address ("http://127.0.0.1:PORT/") as its first line once the
server listens, and on standard error which folder it serves, then serves
until interrupted. Used by scripts/web and the browser test.

Only files inside FOLDER are served, after symbolic links are resolved;
folders are never listed (their index.html is served); a path that cannot
name a file (a NUL byte, undecodable bytes) gets 400; a connection that
sends nothing for SECONDS (default 10) is closed, so idle clients do not
keep a thread each. A wrong command line, or a FOLDER that is not a
folder, is one line on standard error and status 2; an address it cannot
listen on, one line and status 1.
"""
import argparse
import functools
import http.server
import os
import socket
import sys
import urllib.parse

DEFAULT_HOST = "127.0.0.1"
ANY_FREE_PORT = 0
LAST_PORT = 65535
DEFAULT_IDLE_SECONDS = 10.0
EXIT_FAILURE = 1
EXIT_USAGE = 2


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


class Parser(argparse.ArgumentParser):
    """argparse, with a mistake said in one line."""

    def error(self, message):
        self.exit(EXIT_USAGE, f"serve.py: {message}; see 'serve.py --help'\n")


def port_number(text):
    """A port from 0 (any free one) to 65535."""
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= LAST_PORT:
        raise argparse.ArgumentTypeError(
            f"takes a port from 0 to {LAST_PORT}, not '{text}'")
    return port


def idle_seconds(text):
    """A positive number of seconds."""
    try:
        seconds = float(text)
    except ValueError:
        seconds = 0
    if not seconds > 0:
        raise argparse.ArgumentTypeError(
            f"takes a positive number of seconds, not '{text}'")
    return seconds


def parse_arguments(arguments):
    """The command line's options and folder; exits on a wrong one."""
    parser = Parser(
        prog="serve.py",
        description="Serves one folder over HTTP (no listings, nothing from "
                    "outside it) and prints its address as the first line.")
    parser.add_argument("--bind", metavar="ADDRESS", default=DEFAULT_HOST,
                        help=f"address to listen on (default {DEFAULT_HOST})")
    parser.add_argument("--port", metavar="N", type=port_number,
                        default=ANY_FREE_PORT,
                        help="port to listen on (default 0: any free one)")
    parser.add_argument("--idle", metavar="SECONDS", type=idle_seconds,
                        default=DEFAULT_IDLE_SECONDS,
                        help="close a connection that sends nothing this long "
                             f"(default {DEFAULT_IDLE_SECONDS:g})")
    parser.add_argument("folder", metavar="FOLDER", help="the folder served")
    return parser.parse_args(arguments)


def server_class(host):
    """ThreadingHTTPServer for an IPv4 or an IPv6 address."""
    if ":" not in host:
        return http.server.ThreadingHTTPServer

    class IPv6Server(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6

    return IPv6Server


def main():
    options = parse_arguments(sys.argv[1:])
    if not os.path.isdir(options.folder):
        print(f"serve.py: '{options.folder}' is not a folder", file=sys.stderr)
        return EXIT_USAGE
    root = os.path.realpath(options.folder)
    handler = functools.partial(Handler, directory=root)
    Handler.timeout = options.idle
    try:
        server = server_class(options.bind)((options.bind, options.port), handler)
    except (OSError, OverflowError) as error:
        print(f"serve.py: cannot listen on {options.bind} port {options.port}: "
              f"{getattr(error, 'strerror', None) or error}", file=sys.stderr)
        return EXIT_FAILURE
    with server:
        host, port = server.server_address[:2]
        shown = f"[{host}]" if ":" in host else host
        print(f"http://{shown}:{port}/", flush=True)
        print(f"serve.py: serving {root} (Ctrl-C ends)", file=sys.stderr,
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
