#!/usr/bin/env python3
"""A file server on 127.0.0.1 for the updater tests: HTTPS with the given certificate (or TLS older than 1.2 with
--old-tls), or plain HTTP.

Prints its port on the first line, logs each request path to --log, serves --root, answers
/redirect?to=URL with a 302. Ends when its standard input closes (the test process is gone) or after
--lifetime seconds, whichever comes first.
"""
import argparse
import functools
import http.server
import os
import ssl
import sys
import threading
import urllib.parse
import warnings


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None

    def do_GET(self):
        if self.log_path:
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
        parsed = urllib.parse.urlparse(self.path)
        if parsed.path == "/redirect":
            target = urllib.parse.parse_qs(parsed.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that refuse our certificate are part of the tests.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log")
    parser.add_argument("--old-tls", action="store_true", help="speak TLS 1.0 and 1.1 only")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()
    warnings.filterwarnings("ignore", category=DeprecationWarning)

    Handler.log_path = args.log
    handler = functools.partial(Handler, directory=args.root)
    server = Server(("127.0.0.1", 0), handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        if args.old_tls:
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
        # The handshake happens in the request thread, so a client that fails it cannot stall the server.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    def stop_when_parent_leaves():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_when_parent_leaves, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
