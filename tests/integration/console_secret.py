#!/usr/bin/env python3
"""The client's password prompt at a real terminal: runs PROBE [ARGS...] on a pseudo-terminal,
types a made-up secret with characters beyond ASCII (one outside the basic plane) once the prompt
shows, and checks that the probe read exactly its UTF-8 and that the terminal never showed it.
  console_secret.py [--echoed] PROBE [ARGS...]   (PROBE may be scripts/wine-run.sh and a Windows
  program; with --echoed the typed text may show, as it does when read with --password-stdin)"""
import os
import re
import pty
import select
import signal
import sys
import termios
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


def wait_for_no_echo(fd, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if not termios.tcgetattr(fd)[3] & termios.ECHO:
                return
        except termios.error:
            return
        time.sleep(0.05)


ECHOED = len(sys.argv) > 1 and sys.argv[1] == "--echoed"
COMMAND = sys.argv[2:] if ECHOED else sys.argv[1:]


def attempt():
    """One run of the probe: its terminal output, or None when it never answered."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(COMMAND[0], COMMAND)
    output = read_until(fd, b"", lambda o: "Password:" in plain(o), 120)
    answered = re.compile(r"(read( [0-9A-F]{2})*|no line)\r*\n")
    if "Password:" in plain(output):
        # Typed only once the terminal echoes nothing: Wine's console switches the terminal to
        # raw input some time after the prompt shows, and what comes before that is the
        # terminal's own to echo and to lose.
        wait_for_no_echo(fd, 60)
        time.sleep(0.2)
        os.write(fd, TYPED.encode("utf-8") + b"\r")
        output = read_until(fd, output, lambda o: answered.search(plain(o)) is not None, 30)
    if answered.search(plain(output)) is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print("no answer from the probe; it wrote %r" % output)
        return None
    os.waitpid(pid, 0)
    return plain(output)


def main():
    for _ in range(3):
        shown = attempt()
        if shown is not None:
            break
    else:
        print("FAIL: the probe never read the typed line")
        return 1
    failures = 0
    if EXPECTED not in shown:
        print("FAIL: expected '%s', the terminal shows %r" % (EXPECTED, shown))
        failures += 1
    if not ECHOED and (TYPED in shown or "p\u00e9" in shown):
        print("FAIL: the typed secret was echoed: %r" % shown)
        failures += 1
    if failures == 0:
        print("the secret was read as its UTF-8, unechoed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
