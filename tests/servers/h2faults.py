#!/usr/bin/env python3
"""HTTP/2 over TLS server for end-to-end tests: one handler per behaviour
that a real server shows and nghttpd cannot be made to show on demand.

The first segment of the request path names the handler ("/early-503/x"
runs early_503). Handlers that answer early do so as soon as the request's
HEADERS arrive, before its body, and then reset the stream as RFC 9113
allows. Prints its base URL ("https://127.0.0.1:PORT") as the first line on
standard output and ends itself when its standard input closes or after
--lifetime seconds.

--verify-client CA_FILE makes the TLS handshake ask for a client
certificate (and fail without one).
"""
import argparse
import os
import socket
import ssl
import sys
import threading
import time

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import hyperframe.frame

HANDLERS = {}


def handler(function):
    HANDLERS[function.__name__.replace("_", "-")] = function
    return function


class Stream:
    """One request as the handlers see it."""

    def __init__(self, sock, conn, stream_id, headers, resets):
        self.sock = sock
        self.resets = resets  # the ids of the connection's streams reset here
        self.conn = conn
        self.id = stream_id
        self.headers = dict(headers)
        self.body = b""

    def answer(self, status, headers=(), body=b"", end=True, length=True):
        fields = [(":status", str(status))]
        if length:
            fields.append(("content-length", str(len(body))))
        fields += list(headers)
        self.conn.send_headers(self.id, fields, end_stream=end and not body)
        if body:
            self.conn.send_data(self.id, body, end_stream=end)

    def reset(self, code=h2.errors.ErrorCodes.NO_ERROR, delay=0):
        """Sends what is queued and, DELAY seconds later or in the same write,
        a RST_STREAM. The frame is written here rather than by the library,
        whose state keeps the stream open: the client's DATA that was on its
        way is taken as any other, whatever the library's version does with
        frames on a stream it reset."""
        self.resets.add(self.id)
        frame = hyperframe.frame.RstStreamFrame(self.id)
        frame.error_code = code
        if delay > 0:
            self.sock.sendall(self.conn.data_to_send())
            time.sleep(delay)
        self.sock.sendall(self.conn.data_to_send() + frame.serialize())


# Early answers: on HEADERS, before the body has come.
@handler
def early_redirect(stream):
    stream.answer(302, [("location", "/done/after-redirect")])
    stream.reset()


@handler
def early_503(stream):
    stream.answer(503, body=b"busy")
    stream.reset()


@handler
def early_403_cancel(stream):
    stream.answer(403, body=b"forbidden")
    stream.reset(h2.errors.ErrorCodes.CANCEL)


# A whole answer without END_STREAM, then a reset: its framing says it is
# complete, the stream never does.
@handler
def answer_then_cancel(stream):
    stream.conn.send_headers(stream.id, [(":status", "503"), ("content-length", "4")])
    stream.conn.send_data(stream.id, b"busy")
    stream.reset(h2.errors.ErrorCodes.CANCEL, delay=0.005)


@handler
def redirect_cut_by_cancel(stream):
    """A redirect whose body (5 bytes announced, 2 sent) a reset cuts off."""
    stream.conn.send_headers(stream.id, [(":status", "302"), ("location", "/done/after-redirect"),
                                         ("content-length", "5")])
    stream.conn.send_data(stream.id, b"mo")
    stream.reset(h2.errors.ErrorCodes.CANCEL, delay=0.005)


@handler
def cut_503(stream):
    """An answer that announces 10 bytes and sends 4 before the reset."""
    stream.conn.send_headers(stream.id, [(":status", "503"), ("content-length", "10")])
    stream.conn.send_data(stream.id, b"busy")
    stream.reset()


@handler
def status(stream):
    """/status/TEXT/...: TEXT as the :status, whatever it is."""
    stream.answer(stream.headers[":path"].split("/")[2], body=b"relayed")


EARLY = set(HANDLERS)


# Answers after the whole request has come.
@handler
def done(stream):
    stream.answer(200, [("content-type", "application/json")],
                  b'{"method":"%s","received":%d,"agent":"%s"}'
                  % (stream.headers[":method"].encode(), len(stream.body),
                     stream.headers.get("user-agent", "").encode()))


def serve(sock):
    config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8",
                                       validate_outbound_headers=False)
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    streams = {}
    resets = set()
    while True:
        data = sock.recv(65536)
        if not data:
            return
        try:
            events = conn.receive_data(data)
        except h2.exceptions.StreamClosedError:
            # The client's DATA for a stream that was reset: it was already
            # on its way. The connection goes on.
            sock.sendall(conn.data_to_send())
            continue
        except h2.exceptions.ProtocolError:  # the library has queued GOAWAY
            sock.sendall(conn.data_to_send())
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                stream = Stream(sock, conn, event.stream_id, event.headers, resets)
                streams[event.stream_id] = stream
                name = stream.headers[":path"].lstrip("/").split("/", 1)[0]
                if name in EARLY:
                    HANDLERS[name](stream)
                    streams.pop(event.stream_id)
                elif event.stream_ended is not None:
                    finish(stream, streams)
            elif isinstance(event, h2.events.DataReceived):
                # Nothing more goes out on a stream reset here (the client
                # would take it for a protocol error): only the connection's
                # window is given back.
                if event.stream_id in resets:
                    if event.flow_controlled_length:
                        conn.increment_flow_control_window(event.flow_controlled_length)
                else:
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                if event.stream_id in streams:
                    streams[event.stream_id].body += event.data
            elif isinstance(event, h2.events.StreamEnded):
                if event.stream_id in streams:
                    finish(streams[event.stream_id], streams)
        sock.sendall(conn.data_to_send())


def finish(stream, streams):
    streams.pop(stream.id, None)
    name = stream.headers[":path"].lstrip("/").split("/", 1)[0]
    HANDLERS.get(name, done)(stream)


def connection(raw, context):
    try:
        with context.wrap_socket(raw, server_side=True) as sock:
            serve(sock)
    except (OSError, ssl.SSLError):
        pass


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--verify-client", metavar="CA_FILE")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2"])
    if args.verify_client:
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(args.verify_client)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(f"https://127.0.0.1:{listener.getsockname()[1]}", flush=True)
    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    while True:
        raw, _ = listener.accept()
        threading.Thread(target=connection, args=(raw, context), daemon=True).start()


if __name__ == "__main__":
    main()
