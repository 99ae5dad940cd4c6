#!/usr/bin/env python3
"""System tests: the real quillet program (host and library), headless, in a data directory of
its own, against the private INN, SMTP server and CUPS that the test command starts. The
scripted user (the driver, libquillet_drive.so, loaded with LD_PRELOAD) acts in the program;
this script puts the articles on the news server, runs the program once per scenario and checks
from outside what the program left: articles on the news server, mail at the SMTP server, the
printed PDF, the files of the data directory.

  system_test.py SCENARIO SOURCE_DIR BUILD_DIR WORK_DIR

The scenarios run in order on one data directory (WORK_DIR/home); the first one makes it
afresh. The servers come from QUILLET_TEST_SERVERS (the net servers' directory) and
QUILLET_PRINT_SERVER_DIR; a server that is not there fails the test.
"""
import binascii
import json
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import time

scenario, source, build, work = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(source, "tests", "host"))
import nntpclient  # noqa: E402
import settings_file  # noqa: E402

home = os.path.join(work, "home")
state_file = os.path.join(work, "state.json")
program = os.path.join(build, "quillet")
driver = os.path.join(build, "tests", "libquillet_drive.so")
failures = []
# The bound of one run of the program: a hang ends the test with what the driver last saw.
RUN_SECONDS = 240


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)
    return ok


def read_env(path):
    values = {}
    try:
        for line in open(path):
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    except OSError:
        pass
    return values


def servers():
    env = read_env(os.path.join(os.environ.get("QUILLET_TEST_SERVERS", ""), "env"))
    if "QUILLET_TEST_NNTP_PORT" not in env or "QUILLET_TEST_SMTP_PORT" not in env:
        sys.exit("the news and mail servers did not start (run through ctest, which starts them)")
    return env


def print_server():
    env = read_env(os.path.join(os.environ.get("QUILLET_PRINT_SERVER_DIR", ""), "env"))
    if "CUPS_SERVER" not in env:
        sys.exit("the print server did not start (run through ctest, which starts it)")
    return env


def load_state():
    try:
        return json.load(open(state_file))
    except OSError:
        sys.exit("no state of the first start in %s: the scenarios run in order" % state_file)


def sanitizer_runtime():
    """The sanitizer runtime the program was linked with: it must come first in LD_PRELOAD."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0].startswith("libasan") and len(parts) >= 3:
            return [parts[2]]
    return []


def run_program(net, state, extra=None, drive=None, args=()):
    """Runs the program (with args) and the driver doing a scenario (drive, else this test's
    own); returns the report's lines."""
    drive = drive or scenario
    report = os.path.join(work, "report-%s.txt" % drive)
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ)
    env.update({
        "QUILLET_HOME": home,
        "QUILLET_HEADLESS": "1",
        "QUILLET_RUNTIME_DIR": os.path.join(work, "run"),
        "QUILLET_DRIVE": drive,
        "QUILLET_DRIVE_REPORT": report,
        "QUILLET_DRIVE_GROUPS": ",".join(state["groups"]),
        "QUILLET_DRIVE_BOOK": state["book"],
        "QUILLET_TEST_NNTP_PORT": net["QUILLET_TEST_NNTP_PORT"],
        "QUILLET_TEST_SMTP_PORT": net["QUILLET_TEST_SMTP_PORT"],
        "QUILLET_DRIVE_COUNTS": ",".join("%s=%d" % kv for kv in state.get("counts", {}).items()),
        "QUILLET_DRIVE_PAYLOAD_SIZE": str(state.get("payload_size", 0)),
        "LD_PRELOAD": " ".join(sanitizer_runtime() + [driver]),
    })
    env.update(extra or {})
    os.makedirs(env["QUILLET_RUNTIME_DIR"], exist_ok=True)
    started = time.monotonic()
    proc = subprocess.Popen([program] + list(args), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        output, _ = proc.communicate(timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGABRT)
        try:
            output, _ = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            output, _ = proc.communicate()
    text = output.decode("utf-8", "replace")
    lines = open(report).read().splitlines() if os.path.exists(report) else []
    print("---- program output ----\n%s---- driver report (%.1f s) ----\n%s" %
          (text, time.monotonic() - started, "\n".join(lines)))
    check(proc.returncode == 0, "the program ended with status %s" % proc.returncode)
    check("end" in lines, "the driver finished its steps")
    for line in lines:
        if line.startswith("FAIL"):
            check(False, "driver: " + line[5:])
    check(lines.count("closing") == 1, "the driver closed the program")
    check("fact unanswered=0" in lines, "no modal window was left for its default button")
    return lines


def facts(lines, name):
    prefix = "fact %s=" % name
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]


# ---- The articles on the news server ---------------------------------------------------------

def new_group(net, name):
    subprocess.run([net["QUILLET_TEST_NEWS_SCRIPT"], "newgroup", net["QUILLET_TEST_NEWS_DIR"], name],
                   check=True, capture_output=True)


def post_articles(net, state):
    alpha, beta, binaries = state["groups"]
    news = nntpclient.Nntp(int(net["QUILLET_TEST_NNTP_PORT"]))
    domain = state["prefix"] + "@quillet.test>"
    frm = "From: Ann Author <ann@quillet.test>"
    # A thread of three in alpha, and a second thread.
    news.post([frm, "Newsgroups: " + alpha, "Subject: Trains on time", "Message-ID: <thread-1." + domain],
              "Do the trains run on time where you live?\n")
    news.post(["From: Bob Reader <bob@quillet.test>", "Newsgroups: " + alpha, "Subject: Re: Trains on time",
               "Message-ID: <thread-2." + domain, "References: <thread-1." + domain],
              "Ann wrote:\n> Do the trains run on time where you live?\n\nMostly.\n")
    news.post([frm, "Newsgroups: " + alpha, "Subject: Re: Trains on time", "Message-ID: <thread-3." + domain,
               "References: <thread-1.%s <thread-2.%s" % (domain, domain)],
              "Bob wrote:\n> Mostly.\n\nLucky you.\n")
    news.post(["From: Cy Poster <cy@quillet.test>", "Newsgroups: " + alpha, "Subject: Bicycles",
               "Message-ID: <bikes-1." + domain], "Anyone cycling to work?\n")
    for n in (1, 2):
        news.post([frm, "Newsgroups: " + beta, "Subject: Beta note %d" % n, "Message-ID: <beta-%d.%s" % (n, domain)],
                  "Note %d.\n" % n)
    # A binary in three uuencoded parts.
    rng = random.Random(state["prefix"])
    payload = bytes(rng.randrange(256) for _ in range(3 * 45 * 30))
    with open(os.path.join(work, "payload.bin"), "wb") as f:
        f.write(payload)
    encoded = [binascii.b2a_uu(payload[i:i + 45]).rstrip(b"\n") for i in range(0, len(payload), 45)]
    encoded = [b"begin 644 payload.bin"] + encoded + [b"`", b"end"]
    parts = [encoded[0:31], encoded[31:61], encoded[61:]]
    for n, part in enumerate(parts, 1):
        news.post([frm, "Newsgroups: " + binaries, "Subject: payload.bin (%d/3)" % n,
                   "Message-ID: <payload-%d.%s" % (n, domain)], b"\n".join(part) + b"\n")
    news.quit()
    state["counts"] = {alpha: 4, beta: 2, binaries: 3}
    state["payload_size"] = len(payload)


# ---- Scenarios --------------------------------------------------------------------------------

def first_start(net):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = "quillet.sys%d%d" % (os.getpid() % 10000, int(time.time()) % 100000)
    state = {"prefix": prefix, "groups": [prefix + ".alpha", prefix + ".beta", prefix + ".binaries"],
             "book": "Railways"}
    for group in state["groups"]:
        new_group(net, group)
    post_articles(net, state)
    json.dump(state, open(state_file, "w"))

    lines = run_program(net, state)

    # The data directory: the settings the user gave, the subscriptions in their book.
    ini = os.path.join(home, "QUILLET.INI")
    check(os.path.exists(ini) and stat.S_IMODE(os.stat(ini).st_mode) == 0o600, "QUILLET.INI is the owner's only")
    _, _, records = settings_file.records(ini)
    glob, servers_rec = records[b"PROG_GLOBALSETTINGS"], records[b"PROG_SERVERS"]
    u32 = lambda data, at: int.from_bytes(data[at:at + 4], "little")
    u16 = lambda data, at: int.from_bytes(data[at:at + 2], "little")
    check(u32(glob, 4) == 0, "the first-run welcome is marked as done")
    check(settings_file.text(glob, 0x0008, 512) == "127.0.0.1" and
          u16(glob, 0x208) == int(net["QUILLET_TEST_SMTP_PORT"]), "the mail server and its port were saved")
    check(settings_file.text(glob, 0x0630, 255) == "tess@quillet.test", "the e-mail address was saved")
    check(settings_file.text(glob, 0x072f, 255) == "Tess Tester", "the real name was saved")
    check(settings_file.text(servers_rec, 0x103, 512) == "127.0.0.1" and
          u16(servers_rec, 0x504) == int(net["QUILLET_TEST_NNTP_PORT"]), "news server 0 and its port were saved")
    subs = open(os.path.join(home, "SUBS.DAT"), "rb").read()
    check(state["book"].encode() in subs, "SUBS.DAT holds the book")
    for group in state["groups"]:
        check(group.encode() in subs, "SUBS.DAT holds %s" % group)
    grouplist = open(os.path.join(home, "GROUPS.DAT"), "rb").read() if os.path.exists(
        os.path.join(home, "GROUPS.DAT")) else b""
    check(all(g.encode() in grouplist for g in state["groups"]), "GROUPS.DAT holds the fetched group list")
    rows = facts(lines, "subs-row")
    check(any(r.split("|")[1] == state["book"] for r in rows), "the Subscriptions tree showed the book")


def reading(net):
    state = load_state()
    lines = run_program(net, state)
    decoded = os.path.join(home, "DECODED", "payload.bin")
    payload = open(os.path.join(work, "payload.bin"), "rb").read()
    check(os.path.exists(decoded) and open(decoded, "rb").read() == payload,
          "the three parts decoded byte for byte into DECODED/payload.bin")
    check([os.path.normpath(f) for f in facts(lines, "decoded")] == ["DECODED/payload.bin"],
          "the driver saw the decoded file")


def header(lines, name):
    for line in lines:
        if line.lower().startswith(name.lower().encode() + b": "):
            return line.split(b": ", 1)[1].decode("latin-1")
    return ""


def answering(net):
    state = load_state()
    prn = print_server()
    pdf_dir = prn["QUILLET_TEST_PDF_DIR"]
    for name in os.listdir(pdf_dir):
        if name.startswith("Bicycles"):
            os.remove(os.path.join(pdf_dir, name))
    run_program(net, state, {"CUPS_SERVER": prn["CUPS_SERVER"], "QUILLET_TEST_PDF_DIR": pdf_dir})
    alpha = state["groups"][0]
    domain = state["prefix"] + "@quillet.test>"

    # The follow-up on the news server, in the thread below Ann's last article.
    news = nntpclient.Nntp(int(net["QUILLET_TEST_NNTP_PORT"]))
    reply = news.command("GROUP " + alpha).split()
    check(reply[0] == "211", "GROUP %s answered %s" % (alpha, " ".join(reply)))
    followups = []
    for number in range(int(reply[2]), int(reply[3]) + 1):
        article = news.article(str(number))
        if article and "tess@quillet.test" in header(article, "From"):
            followups.append(article)
    news.quit()
    if check(len(followups) == 1, "one follow-up by Tess on the server (%d)" % len(followups)):
        article = followups[0]
        check(header(article, "References").split() ==
              ["<thread-1." + domain, "<thread-2." + domain, "<thread-3." + domain],
              "the follow-up's References: %s" % header(article, "References"))
        check(header(article, "Subject") == "Re: Trains on time", "the follow-up's subject")
        check(header(article, "Newsgroups") == alpha, "the follow-up's group")
        body = b"\n".join(article)
        check(b"\n> Lucky you." in body, "the follow-up quotes Ann")
        check(b"System test follow-up." in body, "the follow-up holds what was typed")

    # The mail reply at the SMTP server.
    maildir = net["QUILLET_TEST_MAILDIR"]
    mails = []
    for name in os.listdir(os.path.join(maildir, "new")):
        content = open(os.path.join(maildir, "new", name), "rb").read()
        if b"System test mail." in content:
            envelope = open(os.path.join(maildir, "envelopes", name)).read().split()
            mails.append((content, envelope))
    if check(len(mails) == 1, "one mail reply at the SMTP server (%d)" % len(mails)):
        content, envelope = mails[0]
        check(envelope == ["tess@quillet.test", "bob@quillet.test"], "the mail's envelope: %s" % envelope)
        check(b"Subject: Re: Trains on time\r\n" in content, "the mail's subject")
        check(b"\r\n> Mostly.\r\n" in content, "the mail quotes Bob")

    # The printed article.
    pdfs = [n for n in os.listdir(pdf_dir) if n.startswith("Bicycles") and n.endswith(".pdf")]
    if check(len(pdfs) == 1, "one PDF of the printed article (%s)" % pdfs):
        text = subprocess.run(["pdftotext", os.path.join(pdf_dir, pdfs[0]), "-"], capture_output=True,
                              text=True).stdout
        check("Anyone cycling to work?" in text, "the PDF holds the article's body")
        check("Bicycles" in text and "cy@quillet.test" in text, "the PDF holds the subject and From lines")


def articles_with(net, group, subject):
    """The articles of group whose Subject is subject."""
    news = nntpclient.Nntp(int(net["QUILLET_TEST_NNTP_PORT"]))
    reply = news.command("GROUP " + group).split()
    found = []
    if check(reply[0] == "211", "GROUP %s answered %s" % (group, " ".join(reply))):
        for number in range(int(reply[2]), int(reply[3]) + 1):
            article = news.article(str(number))
            if article and header(article, "Subject") == subject:
                found.append(article)
    news.quit()
    return found


def offline(net):
    state = load_state()
    beta = state["groups"][1]
    news = nntpclient.Nntp(int(net["QUILLET_TEST_NNTP_PORT"]))
    for n in (3, 4):
        news.post(["From: Dee <dee@quillet.test>", "Newsgroups: " + beta, "Subject: Beta note %d" % n],
                  "Note %d.\n" % n)
    news.quit()
    subject = "Offline post %s %d" % (state["prefix"], int(time.time()))
    extra = {"QUILLET_DRIVE_SUBJECT": subject, "QUILLET_DRIVE_EXPECT": "4"}

    # Offline: the work is queued and the program closed.
    run_program(net, state, extra, drive="offline-queue")
    for name in ("OFFLINE.DAT", "POST.DAT"):
        path = os.path.join(home, name)
        check(os.path.exists(path) and os.path.getsize(path) > 0, "%s was written at the close" % name)
    check(not articles_with(net, beta, subject), "the post did not reach the server while offline")

    # The next start, offline: the queue is back; online, it runs.
    run_program(net, state, extra, drive="offline-resume", args=["-off"])
    posts = articles_with(net, beta, subject)
    if check(len(posts) == 1, "the post arrived at the server once (%d)" % len(posts)):
        check("tess@quillet.test" in header(posts[0], "From"), "the post's From")
        check(b"Written while offline." in b"\n".join(posts[0]), "the post's text")


def settings(net):
    state = load_state()
    changed = run_program(net, state, drive="settings-change")
    ini = os.path.join(home, "QUILLET.INI")
    _, _, records = settings_file.records(ini)
    check(records[b"PROG_GLOBALSETTINGS"][0x22a4] & 0x01 == 0, "QUILLET.INI holds the shutdown question switched off")
    check(os.path.exists(os.path.join(home, "TOOLBAR.INI")), "TOOLBAR.INI was written")
    checked = run_program(net, state, drive="settings-check")
    check(facts(changed, "toolbar-style") and facts(changed, "toolbar-style") == facts(checked, "toolbar-style"),
          "the toolbar's style after the restart is the one set before it")


SCENARIOS = {"first-start": first_start, "reading": reading, "answering": answering, "offline": offline,
             "settings": settings}


def main():
    if scenario not in SCENARIOS:
        sys.exit("unknown scenario " + scenario)
    net = servers()
    SCENARIOS[scenario](net)


main()
if failures:
    # What the program itself said: the end of its log.
    try:
        tail = open(os.path.join(home, "QUILLET.LOG"), errors="replace").read().splitlines()[-80:]
        print("---- the end of QUILLET.LOG ----\n" + "\n".join(tail))
    except OSError:
        pass
    sys.exit("%d checks failed" % len(failures))
print("scenario %s: every check held" % scenario)
