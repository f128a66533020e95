#!/usr/bin/env python3
"""HTTP proxy fixture: forwards absolute-form requests and tunnels CONNECT.

Every host name is taken to mean 127.0.0.1, so requests for made-up names
such as forum.test reach the fixture servers of a test. Prints its URL
("http://127.0.0.1:PORT") as the first line, appends one JSON line per
request to --log ({"method", "target", "headers": [[name, value], ...]}) and
ends when its standard input closes or after --lifetime seconds.
"""
import argparse
import json
import os
import socket
import socketserver
import sys
import threading
from urllib.parse import urlsplit


def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def read_head(stream):
    request_line = stream.readline().decode("latin-1").rstrip("\r\n")
    headers = []
    while True:
        line = stream.readline().decode("latin-1").rstrip("\r\n")
        if not line:
            break
        name, _, value = line.partition(":")
        headers.append([name.strip(), value.strip()])
    return request_line, headers


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request_line, headers = read_head(self.rfile)
        if not request_line:
            return
        method, target, _ = request_line.split(" ", 2)
        self.server.log({"method": method, "target": target, "headers": headers})
        if method == "CONNECT":
            self.tunnel(target)
        else:
            self.forward(method, target, headers)

    def tunnel(self, target):
        port = int(target.rsplit(":", 1)[1])
        upstream = socket.create_connection(("127.0.0.1", port))
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        pending = self.rfile.peek() if hasattr(self.rfile, "peek") else b""
        if pending:
            upstream.sendall(self.rfile.read(len(pending)))
        back = threading.Thread(target=relay, args=(upstream, self.connection), daemon=True)
        back.start()
        relay(self.connection, upstream)
        back.join()
        upstream.close()

    def forward(self, method, target, headers):
        url = urlsplit(target)
        length = 0
        lines = [f"{method} {url.path or '/'}{'?' + url.query if url.query else ''} HTTP/1.1"]
        for name, value in headers:
            if name.lower() in ("connection", "proxy-connection"):
                continue
            if name.lower() == "content-length":
                length = int(value)
            lines.append(f"{name}: {value}")
        lines.append("Connection: close")
        body = self.rfile.read(length) if length else b""
        upstream = socket.create_connection(("127.0.0.1", url.port or 80))
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        relay(upstream, self.connection)
        upstream.close()


class Proxy(socketserver.ThreadingTCPServer):
    daemon_threads = True

    def __init__(self, log_path):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log_path = log_path
        self.lock = threading.Lock()

    def log(self, entry):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default="")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    server = Proxy(args.log)
    print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
