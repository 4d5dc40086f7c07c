#!/usr/bin/env python3
"""The client's password prompt at a real terminal: runs PROBE [ARGS...] on a pseudo-terminal,
types a made-up secret with characters beyond ASCII (one outside the basic plane) once the prompt
shows, and checks that the probe read exactly its UTF-8 and that the terminal never showed it.
  console_secret.py PROBE [ARGS...]   (PROBE may be scripts/wine-run.sh and a Windows program)"""
import os
import re
import pty
import select
import sys
import time

TYPED = "p\u00e9\u20ac\U0001F600 x"
EXPECTED = "read " + " ".join("%02X" % b for b in TYPED.encode("utf-8"))


def plain(output):
    """The text a terminal shows for `output`: Wine's console draws each character between
    escape sequences and moves the cursor over spaces instead of writing them."""
    text = output.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


def read_until(fd, output, done, seconds):
    end = time.time() + seconds
    while time.time() < end and not done(output):
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the probe has gone and closed the terminal
            break
        if not chunk:
            break
        output += chunk
    return output


def main():
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[1], sys.argv[1:])
    output = read_until(fd, b"", lambda o: "Password:" in plain(o), 120)
    if "Password:" not in plain(output):
        print("FAIL: no prompt; the probe wrote %r" % output)
        return 1
    time.sleep(0.5)  # the console turns echo off after the prompt
    os.write(fd, TYPED.encode("utf-8") + b"\r")
    answered = re.compile(r"(read( [0-9A-F]{2})*|no line)\r?\n")
    output = read_until(fd, output, lambda o: answered.search(plain(o)) is not None, 60)
    os.waitpid(pid, 0)
    shown = plain(output)
    failures = 0
    if EXPECTED not in shown:
        print("FAIL: expected '%s', the terminal shows %r" % (EXPECTED, shown))
        failures += 1
    if TYPED in shown or "p\u00e9" in shown:
        print("FAIL: the typed secret was echoed: %r" % output)
        failures += 1
    if failures == 0:
        print("the secret was read as its UTF-8, unechoed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
