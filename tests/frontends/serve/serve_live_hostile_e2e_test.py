#!/usr/bin/env python3
"""asciidemo-serve --http against hostile clients on loopback.

    serve_live_hostile_e2e_test.py SERVE SHEET_FOLDER

A copy of the program where no font sheet is must end at once with one
line. One server (its font sheet found in SHEET_FOLDER, one allowed Origin, four
viewers from one address) and one healthy WebSocket viewer reading its
frames throughout. Each hostile client of the table must get its answer
(an HTTP status, or a close frame with its code, then the end of the
connection) within its bound; the healthy viewer must go on getting
frames, in order, until SIGTERM, which it must see as a close frame
(1001); the metrics must count it as a websocket viewer, and the server end by it. Prints PASS or FAIL lines; status 0 when all pass.
"""
import base64
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ORIGIN = 'http://allowed.test'
PER_ADDRESS = 4
ANSWER_S = 2.0          # a refusal's bound
REQUEST_LIMIT_S = 10.0  # the server's bound on a request's headers
SLACK_S = 3.0
NEVER_READS_S = 3
FPS = 30

GOING_AWAY, PROTOCOL, TOO_BIG, NORMAL = 1001, 1002, 1009, 1000
OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0x1, 0x2, 0x8, 0x9, 0xA


def upgrade_request(origin=ORIGIN, path='/live'):
    key = base64.b64encode(os.urandom(16)).decode()
    lines = [f'GET {path} HTTP/1.1', 'Host: 127.0.0.1', 'Upgrade: websocket',
             'Connection: Upgrade', f'Sec-WebSocket-Key: {key}',
             'Sec-WebSocket-Version: 13']
    if origin is not None:
        lines.append(f'Origin: {origin}')
    return ('\r\n'.join(lines) + '\r\n\r\n').encode()


def client_frame(opcode, payload, masked=True, length=None, fin=True):
    """A client frame; length overrides the length the header says."""
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | opcode])
    bit = 0x80 if masked else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 1 << 16:
        head += bytes([bit | 126]) + struct.pack('>H', n)
    else:
        head += bytes([bit | 127]) + struct.pack('>Q', n)
    if not masked:
        return head + payload
    mask = os.urandom(4)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Peer:
    """A loopback connection with a buffer of what came."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
        self.buffer = b''

    def fill(self, deadline):
        self.sock.settimeout(max(0.01, deadline - time.monotonic()))
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buffer += data

    def http_status(self, deadline):
        """The status of the answer, or None when closed without one."""
        try:
            while b'\r\n\r\n' not in self.buffer:
                self.fill(deadline)
        except (EOFError, OSError):
            return None
        head, self.buffer = self.buffer.split(b'\r\n\r\n', 1)
        return int(head.split(b' ')[1])

    def frame(self, deadline):
        """The next server frame (fin+opcode byte, payload)."""
        while True:
            if len(self.buffer) >= 2:
                n, at = self.buffer[1] & 0x7F, 2
                if self.buffer[1] & 0x80:
                    raise ValueError('a masked server frame')
                if n == 126 and len(self.buffer) >= 4:
                    n, at = struct.unpack('>H', self.buffer[2:4])[0], 4
                elif n == 127 and len(self.buffer) >= 10:
                    n, at = struct.unpack('>Q', self.buffer[2:10])[0], 10
                if n < 126 or at > 2:
                    if len(self.buffer) >= at + n:
                        first = self.buffer[0]
                        payload = self.buffer[at:at + n]
                        self.buffer = self.buffer[at + n:]
                        return first, payload
            self.fill(deadline)

    def close_code(self, deadline):
        """The code of the close frame that comes before other frames end,
        then whether the connection ended by the deadline."""
        try:
            while True:
                first, payload = self.frame(deadline)
                if first & 0x0F == OP_CLOSE:
                    break
            code = struct.unpack('>H', payload[:2])[0]
        except (EOFError, OSError, ValueError):
            return None, False
        try:
            while True:
                self.fill(deadline)
        except EOFError:
            return code, True
        except OSError:
            return code, False

    def closed_by(self, deadline):
        """Whether the server ends the connection by the deadline."""
        try:
            while True:
                self.fill(deadline)
        except EOFError:
            return True
        except ConnectionResetError:
            return True
        except OSError:
            return False


def web_socket(port, origin=ORIGIN):
    peer = Peer(port)
    peer.sock.sendall(upgrade_request(origin))
    status = peer.http_status(time.monotonic() + ANSWER_S)
    return peer, status


class Healthy(threading.Thread):
    """A viewer that reads every frame and notes their numbers."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.peer, self.status = web_socket(port)
        self.frames = []
        self.close = None

    def run(self):
        try:
            while True:
                first, payload = self.peer.frame(time.monotonic() + 30)
                if first & 0x0F == OP_CLOSE:
                    self.close = struct.unpack('>H', payload[:2])[0]
                    return
                self.frames.append(struct.unpack('<I', payload[1:5])[0])
        except (EOFError, OSError, ValueError):
            return


def http_case(request, status):
    def run(port, _):
        peer = Peer(port)
        peer.sock.sendall(request)
        got = peer.http_status(time.monotonic() + ANSWER_S)
        return got == status, f'status {got}, wanted {status}'
    return run


def frame_case(frames, code):
    def run(port, _):
        peer, status = web_socket(port)
        if status != 101:
            return False, f'upgrade answered {status}'
        try:
            peer.sock.sendall(frames)
        except OSError as error:
            return False, f'send: {error}'
        got, ended = peer.close_code(time.monotonic() + ANSWER_S)
        return got == code and ended, f'close {got}, ended {ended}'
    return run


def ping_answered(port, _):
    peer, status = web_socket(port)
    peer.sock.sendall(client_frame(OP_PING, b'are you there'))
    deadline = time.monotonic() + ANSWER_S
    while True:
        first, payload = peer.frame(deadline)
        if first & 0x0F == OP_PONG:
            return payload == b'are you there', f'pong {payload!r}'


def slow_headers(port, _):
    peer = Peer(port)
    start = time.monotonic()
    peer.sock.sendall(b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n')
    ended = False
    deadline = start + REQUEST_LIMIT_S + SLACK_S
    while time.monotonic() < deadline and not ended:
        try:
            peer.sock.sendall(b'X: y\r\n')
        except OSError:
            ended = True
            break
        ended = peer.closed_by(time.monotonic() + 1)
    took = time.monotonic() - start
    return ended and took >= REQUEST_LIMIT_S - SLACK_S, f'{took:.1f} s'


def flood(port, _):
    # The healthy viewer is one of the address's; the rest fill it up.
    held = [web_socket(port) for _ in range(PER_ADDRESS - 1)]
    statuses = [status for _, status in held]
    _, over = web_socket(port)
    for peer, _ in held:
        peer.sock.close()
    return (statuses == [101] * (PER_ADDRESS - 1) and over == 503,
            f'statuses {statuses}, then {over}')


def never_reads(port, healthy):
    # Its socket fills and stays full; meanwhile the healthy viewer gets
    # frames at the server's rate, not at this one's.
    peer = Peer(port)
    peer.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    peer.sock.sendall(upgrade_request())
    before = len(healthy.frames)
    time.sleep(NEVER_READS_S)
    got = len(healthy.frames) - before
    peer.sock.close()
    return got >= FPS * NEVER_READS_S // 2, f'{got} frames meanwhile'


def metric_lines(port):
    peer = Peer(port)
    peer.sock.sendall(b'GET /metrics HTTP/1.1\r\nHost: x\r\n'
                      b'Connection: close\r\n\r\n')
    deadline = time.monotonic() + ANSWER_S
    try:
        while True:
            peer.fill(deadline)
    except (EOFError, OSError):
        pass
    return peer.buffer.decode(errors='replace').splitlines()


CASES = [
    ('request line and headers over 8 KB', http_case(
        b'GET / HTTP/1.1\r\nHost: x\r\nX: ' + b'a' * 9000 + b'\r\n\r\n', 431)),
    ('POST', http_case(
        b'POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n', 405)),
    ('a path out of the root', http_case(
        b'GET /../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n', 404)),
    ('an Origin not allowed', http_case(upgrade_request('http://evil.test'), 403)),
    ('no Origin', http_case(upgrade_request(None), 403)),
    ('/live without an upgrade', http_case(
        b'GET /live HTTP/1.1\r\nHost: x\r\n\r\n', 426)),
    ('a data frame of 2 GB', frame_case(
        client_frame(OP_BINARY, b'', length=1 << 31), TOO_BIG)),
    ('a data frame over 4 KB', frame_case(
        client_frame(OP_BINARY, b'x' * 4097), TOO_BIG)),
    ('a ping over 125 bytes', frame_case(
        client_frame(OP_PING, b'x' * 126), TOO_BIG)),
    ('an unmasked frame', frame_case(
        client_frame(OP_TEXT, b'hello', masked=False), PROTOCOL)),
    ('a reserved bit', frame_case(
        bytes([0xC1]) + client_frame(OP_TEXT, b'hi')[1:], PROTOCOL)),
    ('an unknown opcode', frame_case(client_frame(0x3, b'hi'), PROTOCOL)),
    ('a fragmented ping', frame_case(
        client_frame(OP_PING, b'hi', fin=False), PROTOCOL)),
    ('a close from the client is answered', frame_case(
        client_frame(OP_CLOSE, struct.pack('>H', NORMAL)), NORMAL)),
    ('data then a close, in one piece', frame_case(
        client_frame(OP_TEXT, b'hello') + client_frame(OP_BINARY, b'x' * 4096) +
        client_frame(OP_CLOSE, struct.pack('>H', NORMAL)), NORMAL)),
    ('a ping is answered', ping_answered),
    ('a client that never reads', never_reads),
    ('more WebSockets than one address may have', flood),
    ('headers that never end', slow_headers),
]


def without_sheet(program):
    """A copy of the program where no font sheet is, run with --http:
    its status and what it wrote on standard error."""
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, 'asciidemo-serve')
        shutil.copy(program, copy)
        run = subprocess.run([copy, '--listen', '127.0.0.1:0', '--http',
                              '127.0.0.1:0'], cwd=folder, capture_output=True,
                             text=True, timeout=10)
        return run.returncode, run.stderr


def main():
    if len(sys.argv) != 3:
        print('usage: serve_live_hostile_e2e_test.py SERVE SHEET_FOLDER',
              file=sys.stderr)
        return 2
    program, folder = sys.argv[1], sys.argv[2]
    server = subprocess.Popen(
        [os.path.abspath(program), '--listen', '127.0.0.1:0',
         '--http', '127.0.0.1:0', '--http-origin', ORIGIN,
         '--metrics', '127.0.0.1:0',
         '--max-per-address', str(PER_ADDRESS), '--fps', str(FPS)],
        cwd=folder, stderr=subprocess.PIPE, text=True)
    results = []

    def check(name, ok, detail=''):
        results.append(ok)
        print(f"{'PASS' if ok else 'FAIL'} {name}{'' if ok or not detail else ': ' + detail}")

    status, said = without_sheet(program)
    check('without a font sheet it ends with status 1 and one line',
          status == 1 and said.count('\n') == 1 and 'font8x8.ppm' in said,
          f'status {status}: {said!r}')

    try:
        port = None
        metrics = None
        for line in server.stderr:
            match = re.search(r'metrics at http://127\.0\.0\.1:(\d+)/', line)
            if match:
                metrics = int(match.group(1))
            match = re.search(r'browsers at http://127\.0\.0\.1:(\d+)/', line)
            if match:
                port = int(match.group(1))
                break
        if port is None:
            check('the server names its page', False)
            return 1
        threading.Thread(target=lambda: server.stderr.read(), daemon=True).start()
        healthy = Healthy(port)
        check('the healthy viewer is upgraded', healthy.status == 101,
              str(healthy.status))
        healthy.start()
        for name, case in CASES:
            try:
                ok, detail = case(port, healthy)
            except (OSError, EOFError, ValueError) as error:
                ok, detail = False, repr(error)
            check(name, ok, detail)
        figures = metric_lines(metrics)
        check('the metrics count the browser as a websocket viewer, and the '
              'refusal by address',
              'asciidemo_viewers{transport="websocket"} 1' in figures and
              'asciidemo_viewers{transport="telnet"} 0' in figures and
              'asciidemo_connections_refused_total{reason="per_address"} 1'
              in figures, '\n'.join(line for line in figures
                                     if 'viewers' in line or 'refused' in line))
        before = len(healthy.frames)
        time.sleep(1)
        frames = healthy.frames
        check('the healthy viewer got frames in order throughout',
              len(frames) > before and frames == sorted(set(frames)) and
              frames[0] <= FPS,
              f'{len(frames)} frames, first {frames[:1]}, last {frames[-1:]}')
        server.send_signal(signal.SIGTERM)
        healthy.join(ANSWER_S + SLACK_S)
        check('SIGTERM closes the healthy viewer with 1001',
              healthy.close == GOING_AWAY, str(healthy.close))
        status = server.wait(ANSWER_S + SLACK_S)
        check('the server ends by SIGTERM', status == -signal.SIGTERM,
              str(status))
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    failed = results.count(False)
    print(f'{len(results) - failed} passed, {failed} failed')
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
