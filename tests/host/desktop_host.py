#!/usr/bin/env python3
"""The real quillet program on an X display (the test command's private Xvfb): it opens its
control panel there, and SIGTERM closes it cleanly (status 0, QUILLET.INI written, owner-only,
the window gone).

Usage: desktop_host.py PROGRAM DEMOSETUP HOME. DISPLAY names the X server; HOME is made afresh
and set up by DEMOSETUP (the quillet-demosetup tool), so that the control panel is the first
window. The program's windows are looked for with xwininfo, as any desktop client sees them.
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

PANEL = "Quillet/2 - Control panel"


def titles():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30)
    return out.stdout


def wait_for(what, pred, proc, seconds=90):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pred():
            return
        if proc.poll() is not None:
            raise SystemExit(f"desktop_host: the program ended with {proc.returncode} before {what}")
        time.sleep(0.1)
    proc.kill()
    proc.wait()
    raise SystemExit(f"desktop_host: no {what} within {seconds} s; the display shows:\n{titles()}")


def blocks_sigterm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)) != 0
    except OSError:
        pass
    return False


def run(program, home, window):
    """Starts the program in HOME, waits until WINDOW is on the display, closes it by SIGTERM."""
    env = dict(os.environ, QUILLET_HOME=home, SDL_AUDIODRIVER="dummy")
    env.pop("QUILLET_HEADLESS", None)
    proc = subprocess.Popen([program], env=env)
    wait_for(f'window "{window}" on {env["DISPLAY"]}', lambda: f'"{window}"' in titles(), proc)
    # The signal thread is up once the program blocks SIGTERM (it is long up when a window shows).
    wait_for("blocked SIGTERM", lambda: blocks_sigterm(proc.pid), proc)
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise SystemExit(f'desktop_host: with "{window}" open, SIGTERM did not end the program within 60 s')
    if status != 0:
        raise SystemExit(f'desktop_host: with "{window}" open, SIGTERM ended the program with status {status}')
    ini = os.path.join(home, "QUILLET.INI")
    if not os.path.isfile(ini):
        raise SystemExit(f'desktop_host: closed with "{window}" open, the program wrote no QUILLET.INI')
    mode = stat.S_IMODE(os.stat(ini).st_mode)
    if mode != 0o600:
        raise SystemExit(f"desktop_host: QUILLET.INI has mode {mode:o}, not 600")
    after = titles()
    if f'"{window}"' in after:
        raise SystemExit(f'desktop_host: "{window}" is still on the display after the program ended')


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, setup, home = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        raise SystemExit("desktop_host: DISPLAY is not set")
    # A data directory pointed at a server (the welcome done): the control panel itself.
    shutil.rmtree(home, ignore_errors=True)
    subprocess.run([setup, home, "127.0.0.1", "119", "127.0.0.1", "25"], check=True,
                   env=dict(os.environ, QUILLET_HEADLESS="1"))
    run(program, home, PANEL)
    print("desktop_host: the control panel opened on the display and SIGTERM closed it cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
