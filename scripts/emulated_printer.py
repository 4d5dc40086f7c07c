#!/usr/bin/env python3
"""Emulated network printers: one loopback listener per printer, as a port-9100 device.

    emulated_printer.py RECEIVED_DIR PORTS_FILE NAME...

Each NAME gets a listener on a free loopback port. Every connection is one job: its bytes are
stored exactly as received in RECEIVED_DIR/NAME/job-N.bin (N counts from 1 per printer). A job
file appears under its final name only once the sender has closed its side, so a reader never
sees a partial job. When every listener is open, PORTS_FILE receives one "NAME PORT" line per
printer (written to a temporary name and renamed, so it appears whole).
"""
import os
import signal
import socket
import sys
import threading


def serve_printer(name, listener, received_dir):
    target = os.path.join(received_dir, name)
    os.makedirs(target, exist_ok=True)
    counter = 0
    lock = threading.Lock()

    def receive(conn):
        nonlocal counter
        with lock:
            counter += 1
            number = counter
        partial = os.path.join(target, ".job-%d.part" % number)
        conn.settimeout(300)
        try:
            with open(partial, "wb") as out:
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    out.write(chunk)
        except OSError:
            pass
        finally:
            conn.close()
        os.replace(partial, os.path.join(target, "job-%d.bin" % number))

    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=receive, args=(conn,), daemon=True).start()


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__.lstrip("\n"))
        return 0
    if len(argv) < 4:
        sys.stderr.write("usage: emulated_printer.py RECEIVED_DIR PORTS_FILE NAME...\n")
        return 2
    received_dir, ports_file, names = argv[1], argv[2], argv[3:]
    # The listeners' threads never take the stop signals; the main thread waits for them.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    listeners = []
    for name in names:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        s.listen(16)
        listeners.append((name, s))
    for name, s in listeners:
        threading.Thread(target=serve_printer, args=(name, s, received_dir), daemon=True).start()
    temporary = ports_file + ".tmp"
    with open(temporary, "w") as out:
        for name, s in listeners:
            out.write("%s %d\n" % (name, s.getsockname()[1]))
    os.replace(temporary, ports_file)

    signal.sigwait(stop_signals)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
