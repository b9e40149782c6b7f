#!/usr/bin/env python3
"""HTTP (and, with --cert/--key, HTTPS) server for the transfer tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" first. Every
request is printed as "REQUEST <method> <path> auth=<yes|no>" before it is
answered, so a test can count what reached the server.

Paths:
  /files/<name>       the file <name> of --root (404 when missing)
  /auth/<name>        as /files, but needs basic auth user:secret (401 otherwise)
  /bad                400
  /junk               bytes that are no HTTP at all, then the connection closes
  /cut/<size>/<sent>/<name>
                      Content-Length <size>, <sent> bytes, then the connection closes
  /hang               reads the request and never answers
  /loop               302 to itself
  /redirect/<path>    302 to /<path>
  /goto?to=<url>      302 to <url>
  /endless            a body without end and without Content-Length
  /nolength/<size>    <size> bytes without Content-Length (the connection closes)
  /alternate/<a>/<b>/<tag>
                      status <a>, <b>, <a>, ... in turn for each request of the path
                      (401 and 407 with their challenge)
  /drip/<ms>/<n>/<count>
                      200, then <n> bytes every <ms> milliseconds, <count> times
                      (Content-Length <n>*<count>); count 0: for ever, no length
  /driphead/<ms>      a status line, then one byte of a header every <ms> milliseconds,
                      for ever
  /slowsig/<name>     as /files, but a name ending in .sig comes one byte every 100 ms,
                      for ever
  anything else       404
"""
import argparse
import base64
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(size):
    return bytes(i % 251 for i in range(size))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early is part of the tests


CHALLENGES = {
    401: [("WWW-Authenticate", 'Basic realm="tests"')],
    407: [("Proxy-Authenticate", 'Basic realm="tests"')],
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    turns = {}
    turns_lock = threading.Lock()

    def log_message(self, fmt, *args):
        pass

    def announce(self):
        auth = "yes" if self.headers.get("Authorization") else "no"
        cache = self.headers.get("Cache-Control", "")
        pragma = self.headers.get("Pragma", "")
        agent = self.headers.get("User-Agent", "")
        print(f"REQUEST {self.command} {self.path} auth={auth} cache={cache} pragma={pragma} "
              f"agent={agent}", flush=True)

    def send_body(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_file(self, name):
        path = os.path.join(self.root, name)
        if ".." in name.split("/") or not os.path.isfile(path):
            self.send_body(404, b"not found")
            return
        with open(path, "rb") as f:
            self.send_body(200, f.read())

    def alternate(self, path):
        first, second = (int(x) for x in path.split("/")[2:4])
        with Handler.turns_lock:
            turn = Handler.turns.get(path, 0)
            Handler.turns[path] = turn + 1
        status = first if turn % 2 == 0 else second
        self.send_body(status, b"refused", CHALLENGES.get(status, []))

    def drip(self, path):
        ms, size, count = (int(x) for x in path.split("/")[2:5])
        self.send_response(200)
        if count > 0:
            self.send_header("Content-Length", str(size * count))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        sent = 0
        try:
            while count == 0 or sent < count:
                time.sleep(ms / 1000)
                self.wfile.write(b"d" * size)
                self.wfile.flush()
                sent += 1
        except OSError:
            pass
        self.close_connection = True

    def drip_header(self, path):
        ms = int(path.split("/")[2])
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Drip: ")
            self.wfile.flush()
            while True:
                time.sleep(ms / 1000)
                self.wfile.write(b"d")
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        self.announce()
        path = self.path.split("?", 1)[0]
        if path.startswith("/files/"):
            self.serve_file(path[len("/files/"):])
        elif path.startswith("/auth/"):
            expected = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") != expected:
                self.send_body(401, b"who are you", [("WWW-Authenticate", 'Basic realm="tests"')])
            else:
                self.serve_file(path[len("/auth/"):])
        elif path == "/bad":
            self.send_body(400, b"bad request")
        elif path == "/junk":
            self.wfile.write(b"\x00\x01garbage that is not a status line\r\n\r\n")
            self.close_connection = True
        elif path.startswith("/cut/"):
            size, sent = (int(x) for x in path.split("/")[2:4])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(sent))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/hang":
            time.sleep(3600)
        elif path == "/loop":
            self.send_body(302, b"", [("Location", "/loop")])
        elif path == "/goto":
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)["to"][0]
            self.send_body(302, b"", [("Location", target)])
        elif path.startswith("/redirect/"):
            self.send_body(302, b"", [("Location", "/" + path[len("/redirect/"):])])
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            block = pattern(65536)
            try:
                while True:
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/nolength/"):
            size = int(path.split("/")[2])
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(size))
            self.close_connection = True
        elif path.startswith("/alternate/"):
            self.alternate(path)
        elif path.startswith("/slowsig/"):
            name = path[len("/slowsig/"):]
            if name.endswith(".sig"):
                self.drip("/drip/100/1/0")
            else:
                self.serve_file(name)
        elif path.startswith("/drip/"):
            self.drip(path)
        elif path.startswith("/driphead/"):
            self.drip_header(path)
        else:
            self.send_body(404, b"not found")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=".")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    Handler.root = args.root
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our standard input or kills us.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
