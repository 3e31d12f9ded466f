#!/usr/bin/env python3
"""HTTPS server for the tests: serves the files of a folder on 127.0.0.1 and a few special
paths that misbehave on purpose. Started and stopped by HttpsTestServer (C++).

Special paths (<file> is a path below the document root):
  /__redirect/<code>/<target>  answers <code> (301, 302, ...) with Location: /<target>
  /__status/<code>/<anything>  answers <code> with a short body
  /__unavailable/<anything>    200 with a page holding the unavailability marker
  /__truncated/<file>          announces the whole file, sends half of it, closes
  /__slow/<file>?chunks=N&delay_ms=M   the file in N pieces with M ms between them
  /__stall/<file>?seconds=S    sends half of the file, then nothing for S seconds, then closes
  /__nolength/<file>           the file without Content-Length, ended by closing

Every request is appended to the request log as "METHOD<TAB>path<TAB>user agent" before it is
answered, so a test that has its answer can count what the server saw.
"""

import argparse
import http.server
import os
import shutil
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

UNAVAILABLE_PAGE = (
    "<html><head><title>Nicht gefunden</title></head><body>\r\n"
    "Datei steht nicht zur Verf&uuml;gung.\r\n"
    "</body></html>\r\n"
).encode("ascii")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvelTestServer/1.0"
    timeout = 60  # an idle keep-alive connection does not hold its thread for ever

    def setup(self):
        super().setup()
        self.request.do_handshake()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("%s - %s\n" % (self.address_string(), format % args))

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def record(self):
        line = "%s\t%s\t%s\n" % (self.command, self.path, self.headers.get("User-Agent", ""))
        with self.server.log_lock:
            with open(self.server.request_log, "a", encoding="utf-8") as log:
                log.write(line)
                log.flush()
                os.fsync(log.fileno())

    def file_path(self, relative):
        root = os.path.realpath(self.server.document_root)
        full = os.path.realpath(os.path.join(root, relative))
        if not (full == root or full.startswith(root + os.sep)) or not os.path.isfile(full):
            return None
        return full

    def file_bytes(self, relative):
        full = self.file_path(relative)
        if full is None:
            return None
        with open(full, "rb") as f:
            return f.read()

    def send_simple(self, code, body=b"", content_type="text/plain", extra=None):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if not self.head:
            self.wfile.write(body)

    def send_file(self, relative):
        # Streamed, so that large files cost the server no memory either.
        full = self.file_path(relative)
        if full is None:
            self.send_simple(404, b"not found\r\n")
            return
        with open(full, "rb") as f:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(os.fstat(f.fileno()).st_size))
            self.end_headers()
            if not self.head:
                shutil.copyfileobj(f, self.wfile, 256 * 1024)

    def answer(self, head):
        self.head = head
        self.record()
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path).lstrip("/")
        query = urllib.parse.parse_qs(parsed.query)
        parts = path.split("/", 2)

        if parts[0] == "__redirect" and len(parts) >= 2 and parts[1].isdigit():
            target = "/" + (parts[2] if len(parts) > 2 else "")
            self.send_simple(int(parts[1]), b"moved\r\n", extra={"Location": target})
            return
        if parts[0] == "__status" and len(parts) >= 2 and parts[1].isdigit():
            self.send_simple(int(parts[1]), ("status %s\r\n" % parts[1]).encode("ascii"))
            return
        if parts[0] == "__unavailable":
            self.send_simple(200, UNAVAILABLE_PAGE, content_type="text/html")
            return

        if parts[0] not in ("__truncated", "__slow", "__stall", "__nolength"):
            self.send_file(path)
            return
        special = parts[0]
        body = self.file_bytes(path[len(special) + 1:])
        if body is None:
            self.send_simple(404, b"not found\r\n")
            return

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if special == "__nolength":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if head:
            return

        if special == "__nolength":
            self.wfile.write(body)
        elif special == "__truncated":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif special == "__slow":
            chunks = max(1, int(query.get("chunks", ["10"])[0]))
            delay = int(query.get("delay_ms", ["50"])[0]) / 1000.0
            step = max(1, -(-len(body) // chunks))
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(delay)
        elif special == "__stall":
            seconds = float(query.get("seconds", ["30"])[0])
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(seconds)
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, **kwargs):
        super().__init__(address, Handler)
        self.context = context
        self.log_lock = threading.Lock()
        for name, value in kwargs.items():
            setattr(self, name, value)

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake runs on the request's own thread, so a client that rejects our
        # certificate or stalls in the handshake never blocks the accepting loop.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        sys.stderr.write("request from %s ended with: %s\n" % (client_address, sys.exc_info()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--request-log", required=True)
    parser.add_argument("--tls13-only", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.tls13_only:
        context.minimum_version = ssl.TLSVersion.TLSv1_3

    open(args.request_log, "w").close()
    server = Server(("127.0.0.1", 0), context, document_root=args.root, request_log=args.request_log)
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)  # the port appears whole, once the socket listens
    server.serve_forever()


if __name__ == "__main__":
    main()
