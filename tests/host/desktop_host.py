#!/usr/bin/env python3
"""The real quillet program on an X display (the test command's private Xvfb): it opens its
control panel there without having loaded the printing library or the spelling library (they
wait until printing or a spelling check first needs them), and SIGTERM closes it cleanly without asking anything, as the end of a desktop session
needs (status 0, QUILLET.INI written, owner-only, the window gone, no shutdown question shown on
the way).

Usage: desktop_host.py PROGRAM DEMOSETUP HOME. DISPLAY names the X server; HOME is made afresh
and set up by DEMOSETUP (the quillet-demosetup tool), so that the control panel is the first
window. The program's windows are looked for with xwininfo, as any desktop client sees them.
"""
import ctypes
import ctypes.util
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

PANEL = "Quillet/2 - Control panel"
CONFIRM = "Shut down Quillet/2?"


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


def press_enter(title):
    """Presses Enter in the top-level window titled TITLE: it gets the keyboard focus, then
    the key goes down and up (through libX11, which SDL has brought anyway)."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise SystemExit("desktop_host: cannot open the display")
    root = x.XDefaultRootWindow(display)
    parent, top = ctypes.c_ulong(), ctypes.c_ulong()
    kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x.XQueryTree(display, root, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(count))
    window = 0
    for i in range(count.value):
        name = ctypes.c_char_p()
        if x.XFetchName(display, kids[i], ctypes.byref(name)) and name.value == title.encode():
            window = kids[i]
    if not window:
        raise SystemExit(f'desktop_host: no window "{title}" to press Enter in')
    x.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
    x.XSync(display, 0)
    keycode = x.XKeysymToKeycode(display, 0xFF0D)  # Return
    for kind, mask in ((2, 1), (3, 2)):  # KeyPress/KeyPressMask, KeyRelease/KeyReleaseMask
        event = XEvent()
        event.xkey.type, event.xkey.display, event.xkey.window = kind, display, window
        event.xkey.root, event.xkey.keycode, event.xkey.same_screen = root, keycode, 1
        x.XSendEvent(display, window, 1, mask, ctypes.byref(event))
    x.XSync(display, 0)
    x.XCloseDisplay(display)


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


# Libraries loaded when first needed, never by the start.
LOADED_WHEN_NEEDED = ("/libcups.so", "/libhunspell")


def loaded_when_needed_library(pid):
    """A library loaded when first needed (CUPS, Hunspell) among the files the process has
    mapped, or None."""
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            if any(name in line for name in LOADED_WHEN_NEEDED):
                return line.split()[-1]
    return None


def run(program, home, window):
    """Starts the program in HOME, waits until WINDOW is on the display, closes it by SIGTERM."""
    env = dict(os.environ, QUILLET_HOME=home, SDL_AUDIODRIVER="dummy")
    env.pop("QUILLET_HEADLESS", None)
    proc = subprocess.Popen([program], env=env)
    wait_for(f'window "{window}" on {env["DISPLAY"]}', lambda: f'"{window}"' in titles(), proc)
    # The signal thread is up once the program blocks SIGTERM (it is long up when a window shows).
    wait_for("blocked SIGTERM", lambda: blocks_sigterm(proc.pid), proc)
    library = loaded_when_needed_library(proc.pid)
    if library:
        proc.kill()
        proc.wait()
        raise SystemExit(f"desktop_host: the start loaded {library}, which waits until it is needed")
    ini = os.path.join(home, "QUILLET.INI")
    before = os.stat(ini).st_mtime_ns if os.path.exists(ini) else 0
    proc.send_signal(signal.SIGTERM)
    # The signal ends the program without its shutdown question (switched on by default): a
    # session that is ending never answers it. Any box it shows is seen while it ends.
    asked = False
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        if f'"{CONFIRM}"' in titles():
            asked = True
            press_enter(CONFIRM)  # let it end anyway; the test fails below
        time.sleep(0.1)
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        raise SystemExit("desktop_host: after SIGTERM the program did not end within 60 s")
    status = proc.returncode
    if asked:
        raise SystemExit(f'desktop_host: SIGTERM brought up the question "{CONFIRM}"')
    if status != 0:
        raise SystemExit(f"desktop_host: SIGTERM ended the program with status {status}")
    if not os.path.isfile(ini) or os.stat(ini).st_mtime_ns <= before:
        raise SystemExit("desktop_host: closed by SIGTERM, the program wrote no QUILLET.INI")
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
    print("desktop_host: the control panel opened on the display without the printing and spelling "
          "libraries and SIGTERM closed it cleanly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
