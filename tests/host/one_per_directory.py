#!/usr/bin/env python3
"""One quillet program per data directory: while one runs, a second start on the same directory
is refused (a message that names the directory, a non-zero status) and writes nothing there, also
after QUILLET.LCK was deleted; once the first has ended, closed by SIGTERM or killed with SIGKILL,
the next start runs. A data directory the program cannot write (read-only, or another user's) is
refused.

Usage: one_per_directory.py PROGRAM HOME. HOME is made afresh; the program runs headless as the
caller's environment says. The locks are flocks on the data directory and on QUILLET.LCK in it.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from close_host import blocks_sigterm  # noqa: E402

REFUSED = "already using the data directory"
UNWRITABLE = "cannot write its data directory"
# The box that tells the user, as the headless window system reports a box nobody answered.
UNWRITABLE_BOX = '"Quillet Error": pressed'
NOBODY = 65534


def fail(text):
    print(f"one_per_directory: {text}", file=sys.stderr)
    sys.exit(1)


def holds_lock(pid, path):
    """True when process PID holds an flock on PATH (as /proc/locks lists it)."""
    try:
        inode = os.stat(path).st_ino
        with open("/proc/locks") as locks:
            for line in locks:
                words = line.split()
                # "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (a waiter's line has "->").
                if len(words) >= 6 and words[1] == "FLOCK" and words[4] == str(pid) \
                        and words[5].rsplit(":", 1)[-1] == str(inode):
                    return True
    except OSError:
        pass
    return False


def start(program, env):
    return subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_for_lock(proc, lock):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            out, err = proc.communicate()
            fail(f"the program ended ({proc.returncode}) before it held the lock:\n{out}{err}")
        if holds_lock(proc.pid, lock):
            return
        time.sleep(0.05)
    proc.kill()
    fail("the program did not take the lock within 60 s")


def close(proc, what):
    """Closes a running program as the desktop session does; its status must be 0."""
    deadline = time.monotonic() + 60
    while not blocks_sigterm(proc.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    proc.send_signal(signal.SIGTERM)
    try:
        out, err = proc.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail(f"{what}: the program did not end within 90 s of SIGTERM")
    if proc.returncode != 0 or REFUSED in err:
        fail(f"{what}: the program ended with {proc.returncode}:\n{out}{err}")


def refused(program, env, home, what):
    """A start that must be refused: non-zero, the message with the directory, quickly."""
    try:
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        fail(f"{what}: the second program ran on instead of being refused")
    if run.returncode == 0 or REFUSED not in run.stderr or home not in run.stderr:
        fail(f"{what}: the second start ended with {run.returncode}:\n{run.stdout}{run.stderr}")


def refused_unwritable(program, env, home, what, uid=None):
    """A start on a directory the program cannot write: non-zero, the message on stderr and in a
    box (headless as on the desktop), nothing written."""
    before = sorted(os.listdir(home))
    drop = (lambda: (os.setgid(NOBODY), os.setuid(uid))) if uid is not None else None
    try:
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60, preexec_fn=drop)
    except subprocess.TimeoutExpired:
        fail(f"{what}: the program ran on instead of refusing the directory")
    if run.returncode == 0 or UNWRITABLE not in run.stderr or home not in run.stderr:
        fail(f"{what}: the start ended with {run.returncode}:\n{run.stdout}{run.stderr}")
    if UNWRITABLE_BOX not in run.stderr:
        fail(f"{what}: the refusal showed no box:\n{run.stderr}")
    if sorted(os.listdir(home)) != before:
        fail(f"{what}: the refused start wrote into the data directory: {sorted(os.listdir(home))}")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, home = sys.argv[1], os.path.abspath(sys.argv[2])
    env = dict(os.environ, QUILLET_HOME=home)
    lock = os.path.join(home, "QUILLET.LCK")

    # A directory whose lock another process holds: refused, and nothing but the lock file there.
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    with open(lock, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        refused(program, env, home, "a held lock")
        if sorted(os.listdir(home)) != ["QUILLET.LCK"]:
            fail(f"the refused start wrote into the data directory: {sorted(os.listdir(home))}")

    # The real case: a program runs (the first start in a fresh directory), a second is refused.
    shutil.rmtree(home)
    first = start(program, env)
    wait_for_lock(first, lock)
    if oct(os.stat(lock).st_mode & 0o777) != "0o600":
        fail(f"QUILLET.LCK has mode {oct(os.stat(lock).st_mode & 0o777)}, not 0o600")
    refused(program, env, home, "while the first runs")
    # Deleting the lock file frees nothing: the directory itself is locked.
    os.unlink(lock)
    refused(program, env, home, "while the first runs, its QUILLET.LCK deleted")
    close(first, "the first program")

    # After a clean end the next start runs; killed with SIGKILL it leaves no lock behind either.
    after = start(program, env)
    wait_for_lock(after, lock)
    after.kill()
    after.communicate()
    again = start(program, env)
    wait_for_lock(again, lock)
    close(again, "the start after a SIGKILL")

    # A read-only data directory, and (when the test may run the program as another user) one
    # that belongs to someone else.
    shutil.rmtree(home)
    os.makedirs(home)
    as_user = None
    if os.geteuid() == 0:
        os.chown(home, NOBODY, NOBODY)
        as_user = NOBODY
    os.chmod(home, 0o555)
    refused_unwritable(program, env, home, "a read-only data directory", as_user)
    if os.geteuid() == 0:
        os.chown(home, 0, 0)
        os.chmod(home, 0o755)
        refused_unwritable(program, env, home, "another user's data directory", NOBODY)
    os.chmod(home, 0o755)
    return 0


if __name__ == "__main__":
    sys.exit(main())
