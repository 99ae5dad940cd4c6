#!/usr/bin/env python3
"""The demo's set-up step, headless: scripts/demo --setup-only against the build's own program.

It checks that the sample groups and articles are on the demo's news server (the threads with
their References, the links, the three uuencoded parts that join into the picture, the MIME
message with its two attachments) and that the data directory's settings point at the demo's
news and mail servers. The servers are stopped at the end whatever happens.
  demo_setup_test.py SOURCE_DIR BUILD_DIR WORK_DIR
"""
import binascii
import email
import email.policy
import os
import stat
import subprocess
import sys

source, build, work = sys.argv[1:4]
sys.path.insert(0, os.path.join(source, "tests", "host"))
import settings_file  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nntpclient  # noqa: E402

demo = os.path.join(source, "scripts", "demo")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


class Nntp(nntpclient.Nntp):
    def article(self, mid, part="ARTICLE"):
        lines = super().article(mid, part)
        if lines is None:
            check(False, "%s %s answered %s" % (part, mid, self.last))
            return []
        return lines


def main():
    run = subprocess.run([demo, "--dir", work, "--build", build, "--setup-only"], capture_output=True,
                         text=True, timeout=600)
    print(run.stdout, run.stderr, sep="\n")
    if run.returncode != 0:
        sys.exit("scripts/demo --setup-only ended with %d" % run.returncode)
    env = dict(line.split("=", 1) for line in open(os.path.join(work, "servers", "env")).read().split())
    nntp_port, smtp_port = int(env["QUILLET_TEST_NNTP_PORT"]), int(env["QUILLET_TEST_SMTP_PORT"])

    # The groups and their articles on the server.
    news = Nntp(nntp_port)
    check(news.command("LIST ACTIVE demo.*").startswith("215"), "LIST ACTIVE answered")
    groups = sorted(line.split()[0].decode() for line in news.lines())
    check(groups == ["demo.binaries", "demo.general", "demo.test"], "the demo groups are %s" % groups)
    for group, count in {"demo.general": 7, "demo.binaries": 4, "demo.test": 1}.items():
        reply = news.command("GROUP " + group).split()
        check(reply[0] == "211" and int(reply[1]) == count, "%s: %s" % (group, " ".join(reply)))

    head = b"\n".join(news.article("<demo-welcome-3@quillet.test>", "HEAD"))
    check(b"References: <demo-welcome-1@quillet.test> <demo-welcome-2@quillet.test>" in head,
          "the second-level reply names both articles above it")
    body = b"\n".join(news.article("<demo-welcome-3@quillet.test>", "BODY"))
    check(b"\n>> Hello and welcome!" in body and b"\n> Thanks, Ann." in body, "the reply quotes two levels")
    body = b"\n".join(news.article("<demo-links@quillet.test>", "BODY"))
    for link in (b"https://www.example.org/quillet/", b"http://example.com/news/reader.html",
                 b"mailto:bob@quillet.test"):
        check(link in body, "the links article holds %s" % link.decode())

    # The three parts join into one uuencoded picture.
    encoded, subjects = [], []
    for n in (1, 2, 3):
        mid = "<demo-picture-%d@quillet.test>" % n
        subjects += [line for line in news.article(mid, "HEAD") if line.startswith(b"Subject:")]
        encoded += news.article(mid, "BODY")
    check(subjects == [b"Subject: demo-picture.png (%d/3)" % n for n in (1, 2, 3)], "part subjects %s" % subjects)
    check(encoded[:1] == [b"begin 644 demo-picture.png"] and encoded[-1:] == [b"end"], "begin and end lines")
    picture = b"".join(binascii.a2b_uu(line) for line in encoded[1:-1])
    check(picture.startswith(b"\x89PNG\r\n\x1a\n") and picture.endswith(b"IEND\xaeB`\x82"),
          "the joined parts decode to a whole PNG file (%d bytes)" % len(picture))

    # The MIME message and its attachments.
    message = email.message_from_bytes(b"\r\n".join(news.article("<demo-mime@quillet.test>")),
                                       policy=email.policy.default)
    attachments = {part.get_filename(): part.get_content() for part in message.iter_attachments()}
    check(sorted(attachments) == ["notes.txt", "ring.png"], "attachments %s" % sorted(attachments))
    check(attachments.get("ring.png", b"").startswith(b"\x89PNG"), "ring.png is a PNG")
    check("a newsreader" in attachments.get("notes.txt", ""), "notes.txt holds its text")
    news.command("QUIT")

    # The data directory: owner only, its settings pointing at both servers, no welcome to run.
    home = os.path.join(work, "home")
    ini = os.path.join(home, "QUILLET.INI")
    check(stat.S_IMODE(os.stat(home).st_mode) == 0o700, "the data directory is the owner's only")
    check(stat.S_IMODE(os.stat(ini).st_mode) == 0o600, "QUILLET.INI is the owner's only")
    _, _, records = settings_file.records(ini)
    glob, servers = records[b"PROG_GLOBALSETTINGS"], records[b"PROG_SERVERS"]
    u32 = lambda data, at: int.from_bytes(data[at:at + 4], "little")
    u16 = lambda data, at: int.from_bytes(data[at:at + 2], "little")
    check(u32(glob, 0) == 0x500, "the settings version")
    check(u32(glob, 4) == 0, "the first-run welcome is marked as done")
    check(settings_file.text(glob, 0x0008, 512) == "127.0.0.1" and u16(glob, 0x208) == smtp_port,
          "the mail server is 127.0.0.1:%d" % smtp_port)
    check(settings_file.text(glob, 0x0630, 255) == "demo@quillet.test", "the e-mail address")
    check(u32(servers, 0) & 0x10 and settings_file.text(servers, 0x103, 512) == "127.0.0.1" and
          u16(servers, 0x504) == nntp_port, "news server slot 0 is 127.0.0.1:%d" % nntp_port)
    check(u32(servers, 14 * settings_file.SERVER_SIZE) & 0x10, "the mail server slot is defined")


try:
    main()
finally:
    subprocess.run([demo, "--dir", work, "--stop"], timeout=120)
if failures:
    sys.exit("%d checks failed" % len(failures))
print("the demo's set-up holds everything")
