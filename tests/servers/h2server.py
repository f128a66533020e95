#!/usr/bin/env python3
"""HTTP/2 over TLS fixture: runs nghttpd on a free loopback port.

Serves the files of --htdocs with --cert/--key (and, with --early-response
or --window-bits N, answers before reading the request's body or lowers the
stream's flow-control window to 2**N-1), prints its base URL
("https://127.0.0.1:PORT") as the first line once the port accepts
connections, and stops nghttpd when its standard input closes or after
--lifetime seconds.
"""
import argparse
import ctypes
import os
import signal
import socket
import subprocess
import sys
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, process, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end and process.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.02)
    return False


def die_with_parent():
    """In the child: nghttpd gets SIGKILL when this script ends, however it ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--htdocs", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--early-response", action="store_true")
    parser.add_argument("--window-bits", type=int)
    args = parser.parse_args()
    options = ["--early-response"] if args.early_response else []
    if args.window_bits:
        options.append(f"--window-bits={args.window_bits}")

    for _ in range(5):  # the port can be taken between choosing and binding
        port = free_port()
        server = subprocess.Popen(
            ["nghttpd", *options, "-a", "127.0.0.1", "-d", args.htdocs, str(port), args.key,
             args.cert],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=sys.stderr,
            preexec_fn=die_with_parent)
        if wait_for(port, server):
            break
        server.kill()
        server.wait()
    else:
        sys.exit("h2server: nghttpd did not start")

    def stop(*_):
        # No wait: a SIGTERM may come while stdin's end is already stopping.
        try:
            os.kill(server.pid, signal.SIGKILL)
        except OSError:
            pass
        os._exit(0)

    # The test's Server ends this script with SIGTERM: nghttpd goes with it.
    signal.signal(signal.SIGTERM, stop)
    print(f"https://127.0.0.1:{port}", flush=True)
    threading.Timer(args.lifetime, stop).start()
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        stop()


if __name__ == "__main__":
    main()
