#!/usr/bin/env python3
"""A small HTTP proxy for the transfer tests: answers 407 unless the request
carries Proxy-Authorization for proxyuser:proxysecret, and otherwise fetches
the absolute URL and relays the answer. Prints "PORT <n>" first and
"PROXY <url> auth=<yes|no>" for every request."""
import base64
import sys
import threading
import urllib.error
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

EXPECTED = "Basic " + base64.b64encode(b"proxyuser:proxysecret").decode()
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        auth = self.headers.get("Proxy-Authorization")
        print(f"PROXY {self.path} auth={'yes' if auth else 'no'}", flush=True)
        if auth != EXPECTED:
            self.reply(407, b"proxy credentials needed",
                       [("Proxy-Authenticate", 'Basic realm="proxy"')])
            return
        try:
            with DIRECT.open(self.path, timeout=10) as answer:
                self.reply(answer.status, answer.read())
        except urllib.error.HTTPError as error:
            self.reply(error.code, error.read())
        except OSError:
            self.reply(502, b"bad gateway")


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
