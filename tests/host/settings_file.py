#!/usr/bin/env python3
"""Reads and edits the settings file QUILLET.INI for the host's start-up test.

The file is the platform's profile format: "QPRF", u16 version, u16 flags, u32 entry count, the
entries (u16 application length, u16 key length, u32 value length, application, key, value) and a
CRC-32 of everything before it. Commands:
  check INI            the three settings records are there, whole, with a valid version
  defaults INI         ... and hold the defaults of a first run
  get-prefix INI       prints the stored Message-ID prefix
  set-prefix INI TEXT  stores another prefix (the file stays valid)
  set-version INI N    stores another record version (the file stays valid)
"""
import os
import struct
import sys
import zlib

APP = b"QUILLET_100"
SIZES = {b"PROG_GLOBALSETTINGS": 10652, b"PROG_SETTINGS": 10972, b"PROG_SERVERS": 36120}
PREFIX = 0x2198
REAL_NAME = 0x072F
SERVER_SIZE = 2408


def fail(text):
    sys.exit("settings_file: " + text)


def read(path):
    data = open(path, "rb").read()
    if len(data) < 16 or data[:4] != b"QPRF":
        fail(path + " is not a profile file")
    if struct.unpack_from("<I", data, len(data) - 4)[0] != zlib.crc32(data[:-4]):
        fail(path + " fails its checksum")
    count = struct.unpack_from("<I", data, 8)[0]
    entries, pos = [], 12
    for _ in range(count):
        alen, klen, vlen = struct.unpack_from("<HHI", data, pos)
        pos += 8
        app, key = data[pos:pos + alen], data[pos + alen:pos + alen + klen]
        pos += alen + klen
        entries.append([app, key, bytearray(data[pos:pos + vlen])])
        pos += vlen
    if pos != len(data) - 4:
        fail(path + " has bytes beyond its entries")
    return data[:8], entries


def write(path, head, entries):
    out = bytearray(head) + struct.pack("<I", len(entries))
    for app, key, value in entries:
        out += struct.pack("<HHI", len(app), len(key), len(value)) + app + key + value
    out += struct.pack("<I", zlib.crc32(bytes(out)))
    # As the program writes it: whole or not at all, with the file's own permissions, so that a
    # program running on the file never reads half of it.
    tmp = path + ".edit"
    with open(tmp, "wb") as f:
        f.write(out)
    os.chmod(tmp, os.stat(path).st_mode & 0o7777)
    os.replace(tmp, path)


def records(path):
    head, entries = read(path)
    found = {key: value for app, key, value in entries if app == APP}
    for key, size in SIZES.items():
        if key not in found:
            fail("%s holds no %s" % (path, key.decode()))
        if len(found[key]) != size:
            fail("%s: %s has %d bytes, not %d" % (path, key.decode(), len(found[key]), size))
    return head, entries, found


def text(value, offset, width):
    return bytes(value[offset:offset + width]).split(b"\0")[0].decode("latin-1")


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    command, path = argv[1], argv[2]
    head, entries, found = records(path)
    glob, servers = found[b"PROG_GLOBALSETTINGS"], found[b"PROG_SERVERS"]
    if command == "check":
        if struct.unpack_from("<I", glob, 0)[0] != 0x500:
            fail("the stored version is not 0x500")
    elif command == "defaults":
        checks = [
            (struct.unpack_from("<I", glob, 0)[0], 0x500, "version"),
            (text(glob, REAL_NAME, 255), "Quillet/2 User", "real name"),
            (len(text(glob, PREFIX, 13)), 12, "Message-ID prefix length"),
            (struct.unpack_from("<I", servers, 0)[0], 0x10, "slot 0 flags"),
            (text(servers, 4, 255), "News", "slot 0 name"),
            (struct.unpack_from("<H", servers, 0x504)[0], 119, "slot 0 port"),
            (struct.unpack_from("<I", servers, 14 * SERVER_SIZE)[0], 0x10, "slot 14 flags"),
        ]
        for got, want, what in checks:
            if got != want:
                fail("%s: %s is %r, not %r" % (path, what, got, want))
    elif command == "get-prefix":
        print(text(glob, PREFIX, 13))
    elif command == "set-prefix":
        value = argv[3].encode("latin-1")[:12]
        glob[PREFIX:PREFIX + 13] = value + b"\0" * (13 - len(value))
        write(path, head, entries)
    elif command == "set-version":
        struct.pack_into("<I", glob, 0, int(argv[3], 0))
        write(path, head, entries)
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
