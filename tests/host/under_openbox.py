#!/usr/bin/env python3
"""Runs a test program on the X display (DISPLAY) under openbox: the window manager is started
for the run and stopped after it, and the program's status is the run's. The live tests that drive
windows through the X server's input use it to run once more under a window manager.

Usage: under_openbox.py PROGRAM [ARGS]
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_input import Failure, start_openbox  # noqa: E402


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("under_openbox: DISPLAY is not set", file=sys.stderr)
        return 2
    if not shutil.which("openbox"):
        print("under_openbox: openbox is not installed (scripts/install-deps installs it)", file=sys.stderr)
        return 1
    try:
        wm = start_openbox()
    except Failure as failure:
        print(f"under_openbox: {failure}", file=sys.stderr)
        return 1
    try:
        return subprocess.run(sys.argv[1:], timeout=280).returncode
    except subprocess.TimeoutExpired:
        print("under_openbox: the program did not end within 280 s", file=sys.stderr)
        return 1
    finally:
        wm.terminate()
        wm.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
