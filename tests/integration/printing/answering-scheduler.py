#!/usr/bin/env python3
"""A scheduler on loopback that answers every IPP request in one chosen way, for the answers that
the real scheduler cannot be made to give.

    answering-scheduler.py MODE [QUEUE...]

Listens on 127.0.0.1 at a port of the system's choice, prints that port on a line of its own and
serves until it is ended. A request for the queues is answered with QUEUE... (each a printer of
its own), every other request with "not found". MODE is how the answer travels:

    length      Content-Length, the connection kept open for the next request
    chunked     chunked transfer coding, in small chunks
    close       no length: the answer ends where the connection is closed
    open        no length, and the connection kept open after the answer
    continue    a "100 Continue" first, then the answer as for length
    cut         Content-Length, but the connection closed in the middle of an attribute
    unauthorized  401 with a Basic challenge
    upgrade     426, asking for TLS
    forbidden   the IPP status "forbidden"
    many:N      N queues named q0000000 on, with Content-Length
"""
import socket
import struct
import sys
import threading


def attribute(tag, name, value):
    name = name.encode()
    return struct.pack(">BH", tag, len(name)) + name + struct.pack(">H", len(value)) + value


def answer(request, status, queues):
    request_id = request[4:8] if len(request) >= 8 else b"\0\0\0\1"
    body = struct.pack(">BBH", 2, 0, status) + request_id + b"\x01"
    body += attribute(0x47, "attributes-charset", b"utf-8")
    body += attribute(0x48, "attributes-natural-language", b"en")
    body += b"".join(b"\x04" + attribute(0x42, "printer-name", queue) for queue in queues)
    return body + b"\x03"


def read_request(connection, pending):
    """One HTTP request: (head, body, rest), or None when the client went away."""
    while b"\r\n\r\n" not in pending:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        pending += chunk
    head, _, rest = pending.partition(b"\r\n\r\n")
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        key, _, value = line.partition(b":")
        fields[key.strip().lower()] = value.strip()
    body = b""
    if fields.get(b"transfer-encoding", b"").lower() == b"chunked":
        while True:
            while b"\r\n" not in rest:
                chunk = connection.recv(65536)
                if not chunk:
                    return None
                rest += chunk
            size_line, _, rest = rest.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            while len(rest) < size + 2:
                chunk = connection.recv(65536)
                if not chunk:
                    return None
                rest += chunk
            body += rest[:size]
            rest = rest[size + 2:]
            if size == 0:
                break
    else:
        length = int(fields.get(b"content-length", b"0"))
        while len(rest) < length:
            chunk = connection.recv(65536)
            if not chunk:
                return None
            rest += chunk
        body, rest = rest[:length], rest[length:]
    return head, body, rest


def serve(connection, mode, queues):
    pending = b""
    try:
        while True:
            got = read_request(connection, pending)
            if got is None:
                return
            _, request, pending = got
            operation = struct.unpack(">H", request[2:4])[0] if len(request) >= 4 else 0
            listing = operation == 0x4002  # the scheduler's queues
            status = 0x0000 if listing else 0x0406
            if mode == "forbidden":
                status = 0x0401
            body = answer(request, status, queues if listing else [])
            ipp = b"Content-Type: application/ipp\r\n"
            if mode == "unauthorized":
                connection.sendall(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\n"
                                   b"Content-Length: 0\r\n\r\n")
            elif mode == "upgrade":
                connection.sendall(b"HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2,TLS/1.1,TLS/1.0\r\n"
                                   b"Connection: Upgrade\r\nContent-Length: 0\r\n\r\n")
            elif mode == "chunked":
                out = b"HTTP/1.1 200 OK\r\n" + ipp + b"Transfer-Encoding: chunked\r\n\r\n"
                for at in range(0, len(body), 7):
                    piece = body[at:at + 7]
                    out += b"%x\r\n" % len(piece) + piece + b"\r\n"
                connection.sendall(out + b"0\r\n\r\n")
            elif mode == "close":
                connection.sendall(b"HTTP/1.0 200 OK\r\n" + ipp + b"Connection: close\r\n\r\n" + body)
                return
            elif mode == "open":
                connection.sendall(b"HTTP/1.1 200 OK\r\n" + ipp + b"\r\n" + body)
            elif mode == "cut":
                connection.sendall(b"HTTP/1.1 200 OK\r\n" + ipp + b"Content-Length: %d\r\n\r\n" % len(body) +
                                   body[:len(body) - 5])
                return
            else:
                head = b"HTTP/1.1 100 Continue\r\n\r\n" if mode == "continue" else b""
                connection.sendall(head + b"HTTP/1.1 200 OK\r\n" + ipp + b"Content-Length: %d\r\n\r\n" % len(body) +
                                   body)
    except OSError:
        pass
    finally:
        connection.close()


def main():
    mode = sys.argv[1]
    queues = [q.encode() for q in sys.argv[2:]]
    if mode.startswith("many:"):
        queues = [b"q%07d" % i for i in range(int(mode[5:]))]
        mode = "length"
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, mode, queues), daemon=True).start()


if __name__ == "__main__":
    main()
