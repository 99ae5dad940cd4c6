"""A small NNTP client for the system tests: reads articles back from the private INN and posts
the tests' own articles to it (shared by demo_setup_test.py and system_test.py)."""
import socket


class NntpError(Exception):
    pass


class Nntp:
    def __init__(self, port, host="127.0.0.1", timeout=180):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.file = self.sock.makefile("rb")
        greeting = self.line().decode("latin-1")
        if not greeting.startswith("20"):
            raise NntpError("the server greeted with " + greeting)

    def line(self):
        return self.file.readline().rstrip(b"\r\n")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.line().decode("latin-1")

    def lines(self):
        out = []
        while True:
            line = self.line()
            if line == b".":
                return out
            out.append(line[1:] if line.startswith(b"..") else line)

    def article(self, mid, part="ARTICLE"):
        """The article's lines (head, body or both), or None with the reply in self.last."""
        self.last = self.command("%s %s" % (part, mid))
        if not self.last.startswith(("220", "221", "222")):
            return None
        return self.lines()

    def post(self, headers, body):
        """Posts one article: headers a list of "Name: value" texts, body bytes or text."""
        reply = self.command("POST")
        if not reply.startswith("340"):
            raise NntpError("POST answered " + reply)
        if isinstance(body, str):
            body = body.encode("latin-1")
        text = b"\r\n".join(h.encode("latin-1") for h in headers) + b"\r\n\r\n"
        for line in body.split(b"\n"):
            line = line.rstrip(b"\r")
            text += (b"." + line if line.startswith(b".") else line) + b"\r\n"
        self.sock.sendall(text + b".\r\n")
        reply = self.line().decode("latin-1")
        if not reply.startswith("240"):
            raise NntpError("the article was refused: " + reply)

    def quit(self):
        try:
            self.command("QUIT")
        finally:
            self.sock.close()
