#!/usr/bin/env python3
"""FTP server for the transfer tests (pyftpdlib): user "user" with password
"secret", home folder --root, read only. Prints "PORT <n>" first and
"FTP <command> <argument>" for every command it receives."""
import argparse
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        shown = "***" if cmd == "PASS" else (arg or "")
        print(f"FTP {cmd} {shown}", flush=True)
        return super().pre_process_command(line, cmd, arg)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "secret", args.root, perm="elr")
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # answer a wrong password at once
    Handler.passive_ports = None
    Handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.close_all()


if __name__ == "__main__":
    main()
