#!/usr/bin/python3
"""Loopback HTTP server for exact responses: chunking, missing lengths, slow and cut bodies, redirects
that set cookies, echoes. Prints its port on the first line of stdout. With --tls CERT KEY it speaks
https."""
import base64
import json
import zlib
import socket
import ssl
import sys
import time

import brotli
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        # Every method, in any letter case, goes to one router.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)

    def query(self, key, default=None):
        values = parse_qs(urlsplit(self.path).query, keep_blank_values=True).get(key)
        return values[0] if values else default

    def request_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length else b""

    def route(self):
        body = self.request_body()
        path = urlsplit(self.path).path
        handler = getattr(self, "route_" + path.strip("/").split("/")[0], None)
        if handler is None:
            self.reply(404, b"no such route")
        else:
            handler(body)

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command.upper() != "HEAD":
            self.wfile.write(body)

    def route_echo(self, body):
        self.reply(200, json.dumps({
            "method": self.command,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": base64.b64encode(body).decode(),
            "hasLength": "Content-Length" in self.headers,
        }).encode(), [("Content-Type", "application/json")])

    def route_chunks(self, _):
        count = int(self.query("n", "3"))
        size = int(self.query("size", "5"))
        delay = float(self.query("delay", "0.2"))
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for index in range(count):
            piece = bytes([ord("a") + index % 26]) * size
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
            time.sleep(delay)
        self.wfile.write(b"0\r\n\r\n")

    def route_nolength(self, _):
        size = int(self.query("size", "1000"))
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"n" * size)
        self.close_connection = True

    def route_status(self, _):
        code = int(urlsplit(self.path).path.split("/")[2])
        self.reply(code, self.query("body", "").encode())

    def route_headers(self, _):
        self.reply(200, b"ok", [("X-Twice", "one"), ("x-twice", "two"), ("X-Once", "only")])

    def route_slow(self, _):
        time.sleep(float(self.query("delay", "2")))
        self.reply(200, b"late")

    def route_cut(self, _):
        self.send_response(200)
        self.send_header("Content-Length", "100")
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def route_redirect(self, _):
        headers = [("Location", self.query("to"))]
        if self.query("cookie"):
            headers.append(("Set-Cookie", self.query("cookie")))
        self.reply(int(self.query("code", "302")), b"moved", headers)

    def route_loop(self, _):
        self.reply(302, b"", [("Location", "/loop")])

    def route_cookie(self, _):
        headers = [("Set-Cookie", value) for value in parse_qs(urlsplit(self.path).query).get("set", [])]
        self.reply(200, self.headers.get("Cookie", "").encode(), headers)

    def route_big(self, _):
        size = int(self.query("size", "0"))
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        block = bytes(range(256)) * 4096
        sent = 0
        while sent < size:
            piece = block[: min(len(block), size - sent)]
            self.wfile.write(piece)
            sent += len(piece)

    def send_chunk(self, piece):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))

    def route_compressed(self, _):
        """size bytes of "z" (or of zeros when the size is over a mebibyte), compressed with the encoding
        as it is sent, so that a small body can stand for a huge one."""
        encoding = self.query("encoding")
        size = int(self.query("size", "1000"))
        compressor = {
            "gzip": lambda: zlib.compressobj(9, zlib.DEFLATED, 31),
            "deflate": lambda: zlib.compressobj(9, zlib.DEFLATED, 15),
            "br": brotli.Compressor,
        }[encoding]()
        finish = compressor.finish if encoding == "br" else compressor.flush
        self.send_response(200)
        self.send_header("Content-Encoding", encoding)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"\0" * (1 << 20) if size > (1 << 20) else b"z" * size
        sent = 0
        while sent < size:
            piece = block[: size - sent]
            sent += len(piece)
            compressed = compressor.process(piece) if encoding == "br" else compressor.compress(piece)
            if compressed:
                self.send_chunk(compressed)
        self.send_chunk(finish())
        self.wfile.write(b"0\r\n\r\n")

    def route_endless_redirect(self, _):
        """A redirect whose body never ends."""
        self.send_response(302)
        self.send_header("Location", self.query("to"))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        block = b"r" * 65536
        while True:
            self.send_chunk(block)

    def route_many_headers(self, _):
        """size bytes of header fields in lines of line bytes, then n body bytes, each sent alone after
        delay."""
        size = int(self.query("size", "290000"))
        line = int(self.query("line", "10000"))
        count = int(self.query("n", "0"))
        delay = float(self.query("delay", "0"))
        self.send_response(200)
        for index in range(size // line):
            self.send_header("X-Filler-%d" % index, "f" * (line - len("X-Filler-%d: \r\n" % index)))
        self.send_header("Content-Length", str(count))
        self.end_headers()
        self.wfile.flush()
        for _ in range(count):
            self.wfile.write(b"b")
            self.wfile.flush()
            time.sleep(delay)


class Server(ThreadingHTTPServer):
    # Tests open a hundred connections at once; the default backlog of 5 would drop some of them.
    request_queue_size = 1024
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    # Clients that give up early (timeouts, refused certificates) are part of the tests.
    server.handle_error = lambda request, address: None
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
