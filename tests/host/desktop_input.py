#!/usr/bin/env python3
"""The real quillet program on an X display driven as a user drives it: key presses, clicks, quick
taps and drags sent through the X server's XTest extension (xdotool), with no window manager or
under a plain one (openbox, started on the display for the run and stopped after it).

  - keys typed into the welcome dialog of a first start fill its fields (also after a click into a
    field) and fire nothing of the control panel behind it; the settings keep what was typed;
  - a message box answers a click on its button;
  - a tap on the control panel's title bar leaves it where it was, even after the pointer moves on
    and clicks elsewhere; a drag of the title bar moves it, a drag of its sizing border sizes it;
  - SIGTERM while the welcome dialog or a message box is up ends the program with status 0, its
    settings saved;
  - (without a window manager) the X server killed under the program ends it within seconds
    with status 0, its settings saved: this part starts an X server of its own.

Usage: desktop_input.py none|openbox PROGRAM XVFB_SERVER_SCRIPT WORKDIR. DISPLAY names the X server.
Every wait is bounded, and the whole run has a watchdog: a hang fails, it never blocks.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

SETTINGS_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_file.py")
PANEL = "Quillet/2 - Control panel"
WELCOME = "Welcome to Quillet/2!"
RETRIEVE = "Retrieve all bodies?"
# Windows that a key reaching the control panel behind the welcome dialog opens.
STRAY = [RETRIEVE, "Unable to find group", "Find"]
# Where things are in a window (x, y from its top left), at the pinned fonts' 96 dpi.
WELCOME_SMTP_FIELD = (238, 136)
BOX_NO_BUTTON = (262, 93)


class Failure(Exception):
    pass


def xdotool(*args):
    out = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def window_titles(display=None):
    env = dict(os.environ, DISPLAY=display) if display else None
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=30, env=env)
    return out.stdout


def geometry(title):
    """The window titled TITLE: (x, y, width, height) on the screen, or None."""
    ids = xdotool("search", "--name", "^" + title.replace("?", "\\?") + "$").split()
    for wid in ids:
        out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=30).stdout
        fields = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        if fields.get("Map State") == "IsViewable":
            return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                    int(fields["Width"]), int(fields["Height"]))
    return None


class Program:
    def __init__(self, program, home, display=None, fresh=True):
        if fresh:
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
        self.home = home
        env = dict(os.environ, QUILLET_HOME=home, SDL_AUDIODRIVER="dummy")
        if display:
            env["DISPLAY"] = display
        env.pop("QUILLET_HEADLESS", None)
        self.display = env["DISPLAY"]
        self.proc = subprocess.Popen([program], env=env)
        self.seen = set()

    def shown(self, title):
        titles = window_titles(self.display)
        for stray in STRAY:
            if f'"{stray}"' in titles:
                self.seen.add(stray)
        return f'"{title}"' in titles

    def wait(self, what, pred, seconds=90):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if pred():
                return
            if self.proc.poll() is not None:
                raise Failure(f"the program ended with {self.proc.returncode} before {what}")
            time.sleep(0.1)
        raise Failure(f"no {what} within {seconds} s; the display shows:\n{window_titles(self.display)}")

    def wait_window(self, title, gone=False, seconds=90):
        self.wait(f'window "{title}" {"gone" if gone else "shown"}', lambda: self.shown(title) != gone, seconds)

    def settle(self, title):
        """Waits until the window TITLE has stood still for half a second (shown and painted)."""
        last, since = None, time.monotonic()

        def still():
            nonlocal last, since
            now = geometry(title)
            if now != last:
                last, since = now, time.monotonic()
            return now is not None and time.monotonic() - since >= 0.5
        self.wait(f'window "{title}" settled', still)
        return last

    def reach(self, title, want, seconds=60):
        """Waits until the window TITLE stands at WANT (x, y, width, height); gives where it stood
        last. A loaded machine (the ThreadSanitizer build) can pause longer than settle's half
        second between the steps of a drag, so an expected place is waited for, not settled on."""
        last = None

        def there():
            nonlocal last
            last = geometry(title)
            return last == want
        try:
            self.wait(f'window "{title}" at {want}', there, seconds)
        except Failure:
            pass
        return last

    def ini(self):
        path = os.path.join(self.home, "QUILLET.INI")
        return open(path, "rb").read() if os.path.exists(path) else b""

    def end(self, sig=signal.SIGTERM, seconds=60):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"the program did not end within {seconds} s of signal {sig}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def settings(*args):
    """Runs settings_file.py (reads or edits QUILLET.INI) and returns what it printed."""
    out = subprocess.run([sys.executable, SETTINGS_TOOL, *args], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        raise Failure(out.stderr.strip() or f"settings_file.py {' '.join(args)} failed")
    return out.stdout.strip()


MARKER = "display-lost"


def mark_settings(home):
    """Makes QUILLET.INI differ from the settings the running program holds (another Message-ID
    prefix): only the program saving its settings after this brings its own prefix back (a start
    that is not the first writes no settings). Returns the program's prefix."""
    ini = os.path.join(home, "QUILLET.INI")
    prefix = settings("get-prefix", ini)
    if prefix == MARKER:
        raise Failure(f"the stored Message-ID prefix is already {MARKER!r}")
    settings("set-prefix", ini, MARKER)
    return prefix


def expect_settings_saved(home, prefix, what):
    saved = settings("get-prefix", os.path.join(home, "QUILLET.INI"))
    if saved != prefix:
        raise Failure(f"{what} and the program ended without saving its settings "
                      f"(the Message-ID prefix is {saved!r}, the program's is {prefix!r})")


def click_at(x, y, button=1):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", button)


def welcome_takes_the_keys(program, work):
    """Typing into the welcome dialog fills it; nothing reaches the control panel behind it."""
    p = Program(program, os.path.join(work, "welcome"))
    try:
        p.wait_window(WELCOME)
        p.wait_window(PANEL)
        x, y, _, _ = p.settle(WELCOME)
        # The pointer rests over the control panel, where a focus that follows the pointer would
        # send the keys.
        px, py, pw, ph = geometry(PANEL)
        xdotool("mousemove", "--sync", px + pw - 60, py + ph - 60)
        xdotool("type", "--delay", 30, "news.example.org")
        click_at(x + WELCOME_SMTP_FIELD[0], y + WELCOME_SMTP_FIELD[1])
        xdotool("type", "--delay", 30, "abc.example.org")
        xdotool("key", "Return")
        p.wait_window(WELCOME, gone=True)
        if p.seen:
            raise Failure(f"keys typed into the welcome dialog opened {sorted(p.seen)} behind it")
        status = p.end()
        if status != 0:
            raise Failure(f"SIGTERM after the welcome ended the program with {status}")
        ini = p.ini()
        for typed in (b"news.example.org", b"abc.example.org"):
            if typed not in ini:
                raise Failure(f"QUILLET.INI does not hold {typed!r} typed into the welcome dialog")
    finally:
        p.kill()
    return os.path.join(work, "welcome")


def box_answers_clicks(program, home):
    """A message box opened by a key of the control panel answers a click on its No button,
    whether it opened under the pointer or the pointer came to it."""
    p = Program(program, home, fresh=False)
    try:
        p.wait_window(PANEL)
        x, y, w, h = p.settle(PANEL)
        xdotool("mousemove", "--sync", x + 20, y + h - 60)
        for _ in range(2):
            xdotool("key", "a")
            p.wait_window(RETRIEVE)
            bx, by, _, _ = p.settle(RETRIEVE)
            click_at(bx + BOX_NO_BUTTON[0], by + BOX_NO_BUTTON[1])
            p.wait_window(RETRIEVE, gone=True, seconds=30)
    finally:
        p.end()
        p.kill()


def sigterm_in_message_box(program, home):
    """SIGTERM while a message box of the control panel is up ends the program, its settings
    saved, as it does from the main loop."""
    p = Program(program, home, fresh=False)
    try:
        p.wait_window(PANEL)
        x, y, w, h = p.settle(PANEL)
        xdotool("mousemove", "--sync", x + 20, y + h - 60)
        xdotool("key", "a")
        p.wait_window(RETRIEVE)
        prefix = mark_settings(home)
        status = p.end(seconds=60)
        if status != 0:
            raise Failure(f"SIGTERM while a message box was up ended the program with {status}")
        expect_settings_saved(home, prefix, "SIGTERM came while a message box was up")
    finally:
        p.kill()


def title_bar_and_border(program, home):
    """A tap on the title bar moves nothing; a title bar drag moves; a border drag sizes."""
    p = Program(program, home, fresh=False)
    try:
        p.wait_window(PANEL)
        x, y, w, h = p.settle(PANEL)
        # The tap: press and release at once, then the pointer moves on and clicks elsewhere.
        tx, ty = x + w // 2, y + 10
        xdotool("mousemove", "--sync", tx, ty)
        xdotool("mousedown", 1)
        xdotool("mouseup", 1)
        for step in range(1, 4):
            xdotool("mousemove", "--sync", tx - 40 * step, ty + 60 * step)
        xdotool("click", 1)
        after = p.settle(PANEL)
        if after != (x, y, w, h):
            raise Failure(f"a tap on the title bar moved the control panel from {(x, y, w, h)} to {after}")
        # A real drag of the title bar moves it with the pointer.
        xdotool("mousemove", "--sync", tx, ty)
        xdotool("mousedown", 1)
        for step in range(1, 5):
            xdotool("mousemove", "--sync", tx + 10 * step, ty + 8 * step)
        xdotool("mouseup", 1)
        moved = p.reach(PANEL, (x + 40, y + 32, w, h))
        if moved != (x + 40, y + 32, w, h):
            raise Failure(f"a title bar drag by (40, 32) took the control panel from {(x, y, w, h)} to {moved}")
        # The right sizing border dragged 80 pels to the right.
        x, y, w, h = moved
        bx, by = x + w - 2, y + h // 2
        xdotool("mousemove", "--sync", bx, by)
        xdotool("mousedown", 1)
        for step in range(1, 5):
            xdotool("mousemove", "--sync", bx + 20 * step, by)
        xdotool("mouseup", 1)
        sized = p.reach(PANEL, (x, y, w + 80, h))
        if sized != (x, y, w + 80, h):
            raise Failure(f"a border drag by 80 took the control panel from {(x, y, w, h)} to {sized}")
    finally:
        p.end()
        p.kill()


def sigterm_in_welcome(program, work):
    """SIGTERM while the welcome dialog is up ends the program, its settings saved."""
    p = Program(program, os.path.join(work, "sigterm"))
    try:
        p.wait_window(WELCOME)
        p.settle(WELCOME)
        status = p.end(seconds=60)
        if status != 0:
            raise Failure(f"SIGTERM during the welcome dialog ended the program with {status}")
        if not p.ini():
            raise Failure("SIGTERM during the welcome dialog: no QUILLET.INI was written")
    finally:
        p.kill()


def display_lost(program, xvfb_server, home, work):
    """The X server killed under the program: it ends within seconds, its settings saved."""
    xdir = os.path.join(work, "lost-xvfb")
    subprocess.run([xvfb_server, "start", xdir], check=True, timeout=240)
    display = open(os.path.join(xdir, "env")).read().strip().split("=", 1)[1]
    p = Program(program, home, display=display, fresh=False)
    try:
        p.wait_window(PANEL)
        prefix = mark_settings(home)
        subprocess.run([xvfb_server, "stop", xdir], check=True, timeout=60)
        try:
            status = p.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 30 s of its X server going away")
        if status != 0:
            raise Failure(f"the X server going away ended the program with {status}")
        expect_settings_saved(home, prefix, "the X server went away")
    finally:
        p.kill()
        subprocess.run([xvfb_server, "stop", xdir], timeout=60)


def start_openbox():
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                              timeout=30).stdout
        if "window id" in root:
            return wm
        if wm.poll() is not None:
            break
        time.sleep(0.1)
    wm.kill()
    raise Failure("openbox did not start on the display")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("none", "openbox"):
        print(__doc__, file=sys.stderr)
        return 2
    wm_kind, program, xvfb_server, work = sys.argv[1:]
    if not os.environ.get("DISPLAY"):
        print("desktop_input: DISPLAY is not set", file=sys.stderr)
        return 2
    for tool in ("xdotool", "xwininfo", "xprop") + (("openbox",) if wm_kind == "openbox" else ()):
        if not shutil.which(tool):
            print(f"desktop_input: {tool} is not installed (scripts/install-deps installs it)", file=sys.stderr)
            return 1

    def watchdog(*_):
        print("desktop_input: WATCHDOG: the run did not finish within 280 s", file=sys.stderr)
        os.killpg(0, signal.SIGKILL)
    os.setpgrp()
    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(280)

    work = os.path.join(work, wm_kind)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wm = start_openbox() if wm_kind == "openbox" else None
    try:
        home = welcome_takes_the_keys(program, work)
        print("desktop_input: the welcome dialog took the keys and nothing behind it fired")
        box_answers_clicks(program, home)
        print("desktop_input: a message box answered clicks")
        title_bar_and_border(program, home)
        print("desktop_input: a tap left the control panel in place; drags moved and sized it")
        sigterm_in_welcome(program, work)
        print("desktop_input: SIGTERM during the welcome dialog ended the program, settings saved")
        sigterm_in_message_box(program, home)
        print("desktop_input: SIGTERM while a message box was up ended the program, settings saved")
        if wm is None:
            display_lost(program, xvfb_server, home, work)
            print("desktop_input: losing the X server ended the program, settings saved")
    except Failure as failure:
        print(f"desktop_input ({wm_kind}): {failure}", file=sys.stderr)
        return 1
    finally:
        if wm:
            wm.terminate()
            wm.wait(timeout=30)
    print(f"desktop_input ({wm_kind}): all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
