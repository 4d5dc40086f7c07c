#!/usr/bin/env python3
"""The client's password read from a pipe (--password-stdin when standard input is no terminal):
runs PROBE [ARGS...] --password-stdin once for each input in a table and checks the bytes that
the logon would get.
  console_secret_piped.py PROBE [ARGS...]   (PROBE may be scripts/wine-run.sh and a Windows program)"""
import subprocess
import sys


def read(data):
    return "read" + "".join(" %02X" % b for b in data)


LONG = b"x" * 1000  # grows the line several times over
CASES = [
    ("a line end", b"abc\nnext line\n", read(b"abc")),
    ("a Windows line end", b"abc\r\nnext line\r\n", read(b"abc")),
    ("no line end", b"abc", read(b"abc")),
    ("an empty line", b"\nnext line\n", read(b"")),
    ("UTF-8 beyond ASCII", "p\u00e9\u20ac\U0001F600 x\n".encode("utf-8"), read("p\u00e9\u20ac\U0001F600 x".encode("utf-8"))),
    ("a long line", LONG + b"\n", read(LONG)),
    ("no input at all", b"", "no line"),
]


def main():
    failures = 0
    for name, given, expected in CASES:
        run = subprocess.run(sys.argv[1:] + ["--password-stdin"], input=given, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=120)
        shown = run.stdout.decode("ascii", "replace").strip()
        if shown != expected:
            print("FAIL: %s: expected %r, the probe wrote %r" % (name, expected[:80], shown[:80]))
            failures += 1
    if failures == 0:
        print("all %d piped secrets were read as given" % len(CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
