#!/usr/bin/env python3
"""Recording HTTP/1.1 server for end-to-end tests.

Prints its base URL ("http://127.0.0.1:PORT") as the first line on standard
output, appends one JSON line per request to --log, and answers each request
with the next entry of --responses (the last entry repeats). It ends itself
when its standard input closes (the test that started it is gone) or after
--lifetime seconds, whichever comes first.

Log line: {"method", "target" (raw request target), "version",
           "headers": [[name, value], ...] in arrival order,
           "body_b64": base64 of the body bytes}
Response entry: {"status": int, "headers": [[name, value], ...],
                 "body": text, or "body_b64": base64 bytes,
                 "delay": seconds to wait before answering,
                 "close_after": send only this many body bytes (the
                 Content-Length still announces all), then close}
"""
import argparse
import base64
import json
import os
import socketserver
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_RESPONSE = {"status": 200, "headers": [], "body": '{"ok":true}'}


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


class Recorder:
    def __init__(self, log_path, responses):
        self.log_path = log_path
        self.responses = responses or [DEFAULT_RESPONSE]
        self.count = 0
        self.lock = threading.Lock()

    def record(self, entry):
        with self.lock:
            index = min(self.count, len(self.responses) - 1)
            self.count += 1
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")
            return self.responses[index]


def make_handler(recorder):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = self.headers.get("Content-Length")
            body = self.rfile.read(int(length)) if length else b""
            entry = {
                "method": self.command,
                "target": self.requestline.split(" ")[1],  # self.path folds "//"
                "version": self.request_version,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body_b64": base64.b64encode(body).decode("ascii"),
            }
            response = recorder.record(entry)
            if response.get("delay"):
                time.sleep(response["delay"])
            if "body_b64" in response:
                payload = base64.b64decode(response["body_b64"])
            else:
                payload = response.get("body", "").encode("utf-8")
            self.send_response_only(response.get("status", 200))
            names = set()
            for name, value in response.get("headers", []):
                self.send_header(name, value)
                names.add(name.lower())
            if "content-length" not in names and response.get("status", 200) != 304:
                self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if self.command != "HEAD" and response.get("status", 200) != 304:
                if "close_after" in response:
                    self.wfile.write(payload[: response["close_after"]])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(payload)

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default="")
    parser.add_argument("--responses", default="", help="JSON file with a list of responses")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()

    responses = None
    if args.responses:
        with open(args.responses, encoding="utf-8") as f:
            responses = json.load(f)
    server = ThreadingHTTPServer((args.host, 0), make_handler(Recorder(args.log, responses)))
    server.daemon_threads = True
    scheme = "http"
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    host, port = server.server_address[:2]
    print(f"{scheme}://{host}:{port}", flush=True)
    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
