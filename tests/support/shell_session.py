#!/usr/bin/env python3
"""Drives an interactive shell in a pseudo-terminal, as a user at the keyboard.

usage: shell_session.py [--sync KEYS] SHELL [ARG...] < steps

Each line of standard input is one step: a JSON string of keys to type
(e.g. "klv th\\t"). After each step the shell's screen output is collected
and printed after a line "=== step N", with terminal escape sequences and
carriage returns removed. The first step is usually the shell's setup.
Nothing typed is ever followed by Enter unless the step says so; the session
ends with Ctrl-C and "exit".

With --sync, KEYS (a JSON string) is typed after each step; the setup must
bind them to print "<<SYNC>>". The shell handles keys in order, so the
marker shows that everything before it, completion included, is done: the
step's output is complete then, however slow the machine. Without it a step
ends when the output has been quiet for a moment.
"""
import json
import os
import pty
import re
import select
import signal
import sys
import time

QUIET = 0.2      # seconds without output that end a step (or its redraw)
LONGEST = 30.0   # seconds a step may take at most

ESCAPES = re.compile(rb'\x1b(\[[0-9;?<=>]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|[=>78DEHMNOc])')


MARKER = b'<<SYNC>>'


def collect(fd, until=None):
    """Output until it is quiet, or until it holds the marker `until` times."""
    out = b''
    start = last = time.monotonic()
    while True:
        now = time.monotonic()
        if until is not None and out.count(MARKER) >= until:
            return out
        if (until is None and now - last >= QUIET) or now - start >= LONGEST:
            return out
        ready, _, _ = select.select([fd], [], [], QUIET / 4)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return out
            if not chunk:
                return out
            out += chunk
            last = time.monotonic()


def clean(data):
    text = ESCAPES.sub(b'', data).replace(MARKER, b'').replace(b'\r', b'').replace(b'\x07', b'')
    return text.decode('utf-8', 'replace')


def main():
    argv = sys.argv[1:]
    sync = None
    if argv[:1] == ['--sync']:
        sync = json.loads(argv[1]).encode()
        argv = argv[2:]
    steps = [json.loads(line) for line in sys.stdin if line.strip()]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ['TERM'] = 'dumb' if os.environ.get('SESSION_DUMB_TERM') else 'xterm'
        os.execvp(argv[0], argv)
    try:
        os.set_blocking(fd, True)
        # A wide terminal, so that listings are not wrapped.
        import fcntl, struct, termios
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 50, 200, 0, 0))
        collect(fd)
        for n, keys in enumerate(steps):
            os.write(fd, keys.encode() + (sync or b''))
            out = collect(fd, 1 if sync else None)
            if sync:
                out += collect(fd)  # the redraw that follows the marker
            sys.stdout.write('=== step %d\n%s\n' % (n, clean(out)))
        os.write(fd, b'\x03')
        collect(fd)
        os.write(fd, b'exit\n')
        collect(fd)
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)


if __name__ == '__main__':
    main()
