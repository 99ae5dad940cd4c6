#!/usr/bin/env python3
"""Runs the quillet program and closes it as a desktop session would, with SIGTERM.

Usage: close_host.py PROGRAM [ARGS...]. The signal is sent once the program blocks it (its
signal thread then turns it into the control panel's close); a program that ends by itself
first (a usage box, an outdated settings record) is simply waited for. Its output is passed
through and its exit status returned (128 + N when a signal N ended it).
"""
import os
import signal
import subprocess
import sys
import time

SIGTERM_BIT = 1 << (signal.SIGTERM - 1)


def blocks_sigterm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & SIGTERM_BIT != 0
    except OSError:
        pass
    return False


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    proc = subprocess.Popen(sys.argv[1:])
    deadline = time.monotonic() + 60
    sent = False
    while proc.poll() is None and time.monotonic() < deadline:
        if not sent and blocks_sigterm(proc.pid):
            os.kill(proc.pid, signal.SIGTERM)
            sent = True
        time.sleep(0.05)
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        print("close_host: the program did not end within 60 s", file=sys.stderr)
        return 124
    return proc.returncode if proc.returncode >= 0 else 128 - proc.returncode


if __name__ == "__main__":
    sys.exit(main())
