#!/usr/bin/env python3
"""Tests of scripts/serve.py, the development server, against hostile
requests: each case starts the server on 127.0.0.1 over a folder of its own
(with links out of it and inside it), talks to it over raw sockets, and
stops it again. Run by CTest: python3 tests/scripts/serve_py_e2e_test.py SERVE_PY.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVE = None  # the script under test, from the command line
IDLE_SECONDS = 2.0  # the server's idle timeout in these tests
START_SECONDS = 10.0  # longest wait for the address line
REPLY_SECONDS = 5.0  # longest wait for any reply
IDLE_CONNECTIONS = 50  # idle clients opened at once


def status_of(reply):
    """The status code of a raw HTTP reply, or None when there is none."""
    first = reply.split(b"\r\n", 1)[0].split()
    return int(first[1]) if len(first) > 1 and first[1].isdigit() else None


def threads_of(pid):
    """The number of threads of the process."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return -1


class Server:
    """serve.py running over a folder; stopped and waited for on close."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            [sys.executable, SERVE, "--idle", str(IDLE_SECONDS), folder],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.stdout.readline().decode().strip()
        prefix = "http://127.0.0.1:"
        if not line.startswith(prefix):
            self.close()
            raise AssertionError(f"no address line: {line!r}")
        self.port = int(line[len(prefix):].rstrip("/"))

    def request(self, target):
        """The raw reply to GET target (sent as it is, not normalised)."""
        with socket.create_connection(("127.0.0.1", self.port),
                                      timeout=REPLY_SECONDS) as connection:
            connection.sendall(
                f"GET {target} HTTP/1.0\r\nHost: x\r\n\r\n".encode("latin-1"))
            reply = b""
            while chunk := connection.recv(65536):
                reply += chunk
        return reply

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=REPLY_SECONDS)
        self.process.stdout.close()
        self.process.stderr.close()


class ServeTest(unittest.TestCase):

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="asciidemo-serve-")
        self.root = os.path.join(self.scratch, "www")
        os.makedirs(os.path.join(self.root, "page"))
        os.makedirs(os.path.join(self.root, "bare"))
        self.write("www/a.txt", "inside\n")
        self.write("www/page/index.html", "index\n")
        self.write("outside.txt", "secret\n")
        os.symlink("../outside.txt", os.path.join(self.root, "out.txt"))
        os.symlink(self.scratch, os.path.join(self.root, "up"))
        os.symlink("a.txt", os.path.join(self.root, "in.txt"))
        self.server = Server(self.root)

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.scratch)

    def write(self, name, text):
        with open(os.path.join(self.scratch, name), "w") as file:
            file.write(text)

    def test_requests_get_their_status_and_nothing_from_outside(self):
        cases = [
            # (description, target, status, body or None)
            ("a file", "/a.txt", 200, b"inside\n"),
            ("a link inside the folder", "/in.txt", 200, b"inside\n"),
            ("a folder's index page", "/page/", 200, b"index\n"),
            # Bad rows: what each asks for must not be given.
            ("a folder without index is not listed", "/bare/", 404, None),
            ("the root without index is not listed", "/", 404, None),
            ("a link to a file outside", "/out.txt", 404, None),
            ("through a link to a folder outside", "/up/outside.txt", 404,
             None),
            ("dot-dot out of the folder", "/../outside.txt", 404, None),
            ("encoded dot-dot", "/%2e%2e/outside.txt", 404, None),
            ("a NUL byte in the path", "/a.txt%00.html", 400, None),
            ("bytes that are no UTF-8", "/%ff.txt", 400, None),
            ("an encoded surrogate", "/%ed%a0%80", 400, None),
        ]
        for description, target, status, body in cases:
            with self.subTest(description):
                reply = self.server.request(target)
                self.assertEqual(status_of(reply), status, reply[:200])
                self.assertNotIn(b"secret", reply)
                self.assertNotIn(b"Directory listing", reply)
                if body is not None:
                    self.assertTrue(reply.endswith(b"\r\n\r\n" + body), reply)
        self.assertEqual(self.server.process.poll(), None, "still serving")

    def test_address_and_port_are_the_ones_asked_for(self):
        help_run = subprocess.run([sys.executable, SERVE, "--help"],
                                  capture_output=True, text=True,
                                  timeout=REPLY_SECONDS)
        self.assertEqual(help_run.returncode, 0)
        for option in ("--bind ADDRESS", "--port N", "--idle SECONDS"):
            self.assertIn(option, help_run.stdout)
        for family, host, shown in ((socket.AF_INET, "127.0.0.1", "127.0.0.1"),
                                    (socket.AF_INET6, "::1", "[::1]")):
            with self.subTest(host):
                with socket.socket(family) as probe:
                    probe.bind((host, 0))
                    port = probe.getsockname()[1]
                process = subprocess.Popen(
                    [sys.executable, SERVE, "--bind", host, "--port",
                     str(port), self.root],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    line = process.stdout.readline().decode().strip()
                    self.assertEqual(line, f"http://{shown}:{port}/")
                    with socket.create_connection(
                            (host, port), timeout=REPLY_SECONDS) as connection:
                        connection.sendall(b"GET /a.txt HTTP/1.0\r\n\r\n")
                        reply = connection.recv(65536)
                    self.assertEqual(status_of(reply), 200, reply[:200])
                finally:
                    process.terminate()
                    process.wait(timeout=REPLY_SECONDS)
                    process.stdout.close()
                    process.stderr.close()

    def test_idle_connections_are_closed_and_their_threads_end(self):
        pid = self.server.process.pid
        before = threads_of(pid)
        connections = [socket.create_connection(("127.0.0.1", self.server.port))
                       for _ in range(IDLE_CONNECTIONS)]
        try:
            # Each connection has a thread of its own while it is open.
            most = before
            deadline = time.monotonic() + IDLE_SECONDS
            while most < before + IDLE_CONNECTIONS and time.monotonic() < deadline:
                most = max(most, threads_of(pid))
                time.sleep(0.01)
            self.assertGreater(most, before)
            for connection in connections:
                connection.settimeout(IDLE_SECONDS + REPLY_SECONDS)
                self.assertEqual(connection.recv(1), b"", "closed by the server")
            deadline = time.monotonic() + REPLY_SECONDS
            while threads_of(pid) > before and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(threads_of(pid), before)
        finally:
            for connection in connections:
                connection.close()
        self.assertEqual(status_of(self.server.request("/a.txt")), 200)


class StartTest(unittest.TestCase):

    def test_bad_folders_and_command_lines_are_refused(self):
        scratch = tempfile.mkdtemp(prefix="asciidemo-serve-")
        try:
            plain = os.path.join(scratch, "file")
            with open(plain, "w") as file:
                file.write("x")
            cases = [
                ("a missing folder", [os.path.join(scratch, "missing")],
                 "is not a folder"),
                ("a regular file", [plain], "is not a folder"),
                ("no folder", [], "see 'serve.py --help'"),
                ("a bad idle time", ["--idle", "soon", scratch],
                 "--idle: takes a positive number of seconds"),
                ("a port past 65535", ["--port", "65536", scratch],
                 "--port: takes a port from 0 to 65535"),
                ("an unknown option", ["--listen", "x", scratch],
                 "unrecognized arguments"),
            ]
            for description, arguments, message in cases:
                with self.subTest(description):
                    run = subprocess.run([sys.executable, SERVE] + arguments,
                                         capture_output=True, text=True,
                                         timeout=REPLY_SECONDS)
                    self.assertEqual(run.returncode, 2)
                    self.assertEqual(run.stdout, "")
                    self.assertIn(message, run.stderr)
                    self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
        finally:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    SERVE = sys.argv.pop(1)
    unittest.main()
