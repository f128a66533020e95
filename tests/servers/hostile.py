#!/usr/bin/env python3
"""Hostile HTTP/1.1 server for end-to-end tests: one handler per fault.

Speaks over raw sockets so that it can send what a well-behaved server
library never would. The first segment of the request path names the
handler ("/cut-in-headers/environments" runs cut_in_headers), so a client
aimed at a base URL with that prefix meets that fault. Prints its base URL
("http://127.0.0.1:PORT") as the first line on standard output and ends
itself when its standard input closes or after --lifetime seconds.

Every handler answers one request and closes the connection.
"""
import argparse
import gzip
import os
import socket
import sys
import threading
import time
import zlib

# The body of the gzip cases: 1009 bytes of JSON.
BODY = (b'{"items":[' + b",".join(b'{"n":%03d}' % i for i in range(111)) + b"]}")[:1008] + b"\n"


def head(status="200 OK", *headers):
    lines = [f"HTTP/1.1 {status}"] + list(headers) + ["Connection: close", "", ""]
    return "\r\n".join(lines).encode("latin-1")


def with_length(body, status="200 OK", *headers):
    return head(status, f"Content-Length: {len(body)}", *headers) + body


def gzipped(data):
    return gzip.compress(data, mtime=0)


def bomb_pieces():
    """A gzip stream of zeros as a head and a piece that may be repeated.

    After a sync flush the compressor's window holds only zeros, so every
    further megabyte of zeros compresses to the same bytes (about 1 KiB).
    """
    zeros = bytes(1 << 20)
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    first = compressor.compress(zeros) + compressor.flush(zlib.Z_SYNC_FLUSH)
    piece = compressor.compress(zeros) + compressor.flush(zlib.Z_SYNC_FLUSH)
    again = compressor.compress(zeros) + compressor.flush(zlib.Z_SYNC_FLUSH)
    assert piece == again
    return first, piece


def finite_bomb(megabytes):
    """A whole gzip stream of MEGABYTES MiB of zeros, built from repeated pieces."""
    first, piece = bomb_pieces()
    zeros = bytes(1 << 20)
    crc = 0
    for _ in range(megabytes):
        crc = zlib.crc32(zeros, crc)
    # An empty final stored block ends the deflate stream after a sync flush.
    end = b"\x03\x00"
    trailer = crc.to_bytes(4, "little") + ((megabytes << 20) & 0xFFFFFFFF).to_bytes(4, "little")
    return first + piece * (megabytes - 1) + end + trailer


# Handlers: each gets the connected socket after the request head was read,
# and is found by its name with "-" for "_".
HANDLERS = {}


def handler(function):
    HANDLERS[function.__name__.replace("_", "-")] = function
    return function

@handler
def truncated_gzip(conn):
    packed = gzipped(BODY)
    conn.sendall(with_length(packed[: len(packed) // 2], "200 OK", "Content-Encoding: gzip"))


@handler
def gzip_without_trailer(conn):
    conn.sendall(with_length(gzipped(BODY)[:-8], "200 OK", "Content-Encoding: gzip"))


@handler
def gzip_then_garbage(conn):
    conn.sendall(with_length(gzipped(BODY) + b"trailing", "200 OK", "Content-Encoding: gzip"))


@handler
def two_member_gzip(conn):
    packed = gzipped(b'{"first":1,') + gzipped(b'"second":2}')
    conn.sendall(with_length(packed, "200 OK", "Content-Encoding: gzip"))


@handler
def chunked_gzip(conn):
    packed = gzipped(BODY)
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in (packed[:100], packed[100:]))
    conn.sendall(head("200 OK", "Transfer-Encoding: chunked", "Content-Encoding: gzip")
                 + chunks + b"0\r\n\r\n")


@handler
def brotli_404(conn):
    conn.sendall(with_length(b"\x8b\x02\x80not-really-brotli\x03", "404 Not Found",
                             "Content-Encoding: br"))


@handler
def cut_in_headers(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Len")


@handler
def status_line_only(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\n")


@handler
def nothing(conn):
    pass


@handler
def two_digit_version(conn):
    """Read by libcurl as HTTP/2 with status 1."""
    conn.sendall(b"HTTP/21 200\n\n")


@handler
def status_000(conn):
    """How a proxy relays an upstream that spoke no HTTP."""
    conn.sendall(head("000 Unknown", "Content-Length: 2") + b"{}")


@handler
def status_1000(conn):
    conn.sendall(head("1000 Too Long", "Content-Length: 2") + b"{}")


@handler
def conflicting_lengths(conn):
    conn.sendall(head("200 OK", "Content-Length: 5", "Content-Length: 10") + b"0123456789")


@handler
def length_list(conn):
    conn.sendall(head("200 OK", "Content-Length: 10, 10") + b"0123456789")


@handler
def unrepresentable_length(conn):
    conn.sendall(head("200 OK", "Content-Length: 99999999999999999999999") + b"0123456789")


@handler
def chunked_and_length(conn):
    conn.sendall(head("200 OK", "Content-Length: 3", "Transfer-Encoding: chunked")
                 + b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")


@handler
def gzip_transfer_coding(conn):
    conn.sendall(head("200 OK", "Transfer-Encoding: gzip") + gzipped(BODY))


@handler
def redirect_bad_chunk(conn):
    conn.sendall(head("307 Temporary Redirect", "Location: /two-member-gzip/environments",
                      "Transfer-Encoding: chunked") + b"zz\r\nmoved\r\n0\r\n\r\n")


@handler
def redirect_cut_short(conn):
    conn.sendall(head("302 Found", "Location: /two-member-gzip/environments",
                      "Content-Length: 20") + b"moved")


@handler
def closes_late(conn, target):
    """A redirect to the next hop of the chain, /closes-late/N to N+1, as a
    server that closes each connection a few milliseconds after its answer
    without saying so: the client may send its next request on it first."""
    last = target.rsplit("/", 1)[1]
    hop = int(last) if last.isdigit() else 0
    conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: /closes-late/%d\r\nContent-Length: 0\r\n\r\n"
                 % (hop + 1))
    time.sleep(0.02)


@handler
def endless(conn):
    conn.sendall(head("200 OK"))
    block = b"[" * 65536
    while True:
        conn.sendall(block)


@handler
def bomb(conn):
    first, piece = bomb_pieces()
    conn.sendall(head("200 OK", "Content-Encoding: gzip") + first)
    block = piece * 64
    while True:
        conn.sendall(block)


@handler
def bomb_256(conn):
    conn.sendall(with_length(finite_bomb(256), "200 OK", "Content-Encoding: gzip"))


@handler
def slow_bomb(conn):
    """Ten megabytes of zeros a second, for longer than any time limit."""
    first, piece = bomb_pieces()
    conn.sendall(head("200 OK", "Content-Encoding: gzip") + first)
    while True:
        conn.sendall(piece * 10)
        time.sleep(1)


@handler
def silent(conn):
    """Accepts and reads, never answers: a TLS hello waits here forever."""
    while conn.recv(65536):
        pass


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        more = conn.recv(65536)
        if not more:
            return None
        data += more
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def serve(conn):
    try:
        with conn:
            first = conn.recv(1, socket.MSG_PEEK)
            if first == b"\x16":  # a TLS hello: only the silent handler answers (never)
                silent(conn)
                return
            request_line = read_head(conn)
            if not request_line:
                return
            target = request_line.split(" ")[1]
            name = target.lstrip("/").split("/", 1)[0]
            handler = HANDLERS.get(name)
            if handler is None:
                conn.sendall(with_length(b"no such handler", "404 Not Found"))
                return
            if handler.__code__.co_argcount == 2:
                handler(conn, target)
            else:
                handler(conn)
    except OSError:
        pass


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(f"http://127.0.0.1:{listener.getsockname()[1]}", flush=True)
    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
