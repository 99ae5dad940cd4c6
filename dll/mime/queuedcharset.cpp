/* Queued message files written by the single-byte program: it put the text of its code page into
 * the message as it stood, 8-bit bytes under the label "us-ascii" (or under no label at all) and
 * raw 8-bit bytes in the header lines (or, with quoted-printable chosen, in encoded words labelled
 * us-ascii). Such a file is rewritten once, before it is sent, as the
 * message writer writes one today: the body translated into the charset that holds it and labelled
 * with it, and the 8-bit header texts as encoded words. The bytes of an old data directory are in
 * the process code page (the directory's, see RestoreProgramSettings). A message of several parts,
 * one that declares another charset or one in base64 is left as it is. */
#include "mime/encoders.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log/log.h"
#include "mime/charset.h"
#include "mime/codecgroup.h"
#include "mime/postcharset.h"

namespace {

bool EightBit(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c >= 0x80; });
}

bool StartsWithField(const std::string &line, const char *name)
{
    size_t n = std::strlen(name);
    return line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':';
}

std::string FieldValue(const std::string &line)
{
    size_t colon = line.find(':');
    size_t from = line.find_first_not_of(" \t", colon + 1);
    return from == std::string::npos ? std::string() : line.substr(from);
}

/* The value of a parameter (charset=) of a Content-Type value, lower case, quotes removed. */
std::string Parameter(const std::string &value, const char *key)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return "";
    at += std::strlen(key);
    if (at < lower.size() && lower[at] == '"')
        return lower.substr(at + 1, lower.find('"', at + 1) - at - 1);
    return lower.substr(at, lower.find_first_of("; \t", at) - at);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = (char)std::toupper((unsigned char)c);
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

/* The bytes of a quoted-printable body (soft line breaks joined). */
std::string QpDecoded(const std::string &body)
{
    std::string out;
    for (size_t i = 0; i < body.size(); i++) {
        if (body[i] != '=') {
            out += body[i];
        } else if (body.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (i + 1 < body.size() && body[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < body.size() && HexValue(body[i + 1]) >= 0 && HexValue(body[i + 2]) >= 0) {
            out += (char)(HexValue(body[i + 1]) * 16 + HexValue(body[i + 2]));
            i += 2;
        } else {
            out += body[i];
        }
    }
    return out;
}

/* The header text with every encoded word labelled us-ascii (Q, as the single-byte program wrote
 * them) turned back into the bytes it holds. */
std::string AsciiWordsDecoded(const std::string &value)
{
    static const char kStart[] = "=?us-ascii?q?";
    std::string out;
    size_t at = 0;
    for (const char *hit; (hit = strcasestr(value.c_str() + at, kStart)) != nullptr;) {
        const size_t word = (size_t)(hit - value.c_str()), text = word + sizeof kStart - 1;
        const size_t end = value.find("?=", text);
        if (end == std::string::npos)
            break;
        out += value.substr(at, word - at);
        for (size_t i = text; i < end; i++) {
            if (value[i] == '_') {
                out += ' ';
            } else if (value[i] == '=' && i + 2 < end && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0) {
                out += (char)(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
                i += 2;
            } else {
                out += value[i];
            }
        }
        at = end + 2;
    }
    return out + value.substr(at);
}

bool WriteWhole(const std::string &path, const std::string &bytes)
{
    const std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        size_t slash = path.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY); d >= 0) {
            fsync(d);
            close(d);
        }
        return true;
    }
    unlink(temp.c_str());
    return false;
}

} // namespace

extern "C" int MendQueuedMessageCharset(const char *path, const char *groupKey)
{
    std::string file;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return 0;
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t end = file.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    std::vector<std::string> lines;
    for (size_t at = 0; at <= end;) {
        size_t eol = file.find("\r\n", at);
        lines.push_back(file.substr(at, eol - at));
        at = eol + 2;
    }
    std::string body = file.substr(end + 4);
    int contentType = -1, encoding = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        if (StartsWithField(lines[i], "Content-Type"))
            contentType = (int)i;
        else if (StartsWithField(lines[i], "Content-Transfer-Encoding"))
            encoding = (int)i;
    }
    if (contentType >= 0) {
        std::string value = FieldValue(lines[(size_t)contentType]);
        if (strncasecmp(value.c_str(), "text/plain", 10) != 0)
            return 0;
        std::string charset = Parameter(value, "charset=");
        if (!charset.empty() && charset != "us-ascii")
            return 0;
    }
    std::string transfer = encoding >= 0 ? FieldValue(lines[(size_t)encoding]) : "8bit";
    const bool qp = strcasecmp(transfer.c_str(), "quoted-printable") == 0;
    if (!qp && strcasecmp(transfer.c_str(), "8bit") != 0 && strcasecmp(transfer.c_str(), "7bit") != 0)
        return 0;
    std::string text = qp ? QpDecoded(body) : body;
    for (size_t i = 0; i < lines.size(); i++)
        if ((int)i != contentType && (int)i != encoding)
            lines[i] = AsciiWordsDecoded(lines[i]);
    bool headerEightBit = std::any_of(lines.begin(), lines.end(), EightBit);
    if (!EightBit(text) && !headerEightBit)
        return 0;

    CodecSettings cs;
    QueryCodecSettings(groupKey, &cs);
    const UCHAR charset = ChoosePostingCharset(groupKey, text.data(), text.size());
    std::string translated = TranslateForPosting(text.data(), text.size(), PostingCodePage(cs.codePage), charset);
    std::string head;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string line = lines[i];
        if ((int)i == contentType)
            line = "Content-Type: text/plain; charset=\"" + std::string(CharsetLabel(charset)) + "\"";
        else if ((int)i == encoding && !qp)
            line = "Content-Transfer-Encoding: 8bit";
        else if (EightBit(line) && line.find(':') != std::string::npos) {
            std::string value = FieldValue(line);
            std::vector<CHAR> buf(value.size() * 12 + 1024, 0);
            std::memcpy(buf.data(), value.c_str(), value.size());
            const bool addresses = StartsWithField(line, "From") || StartsWithField(line, "To") ||
                                   StartsWithField(line, "Cc") || StartsWithField(line, "Reply-To");
            if (addresses)
                EncodeAddressHeaderText(groupKey, buf.data(), buf.size());
            else
                EncodeHeaderText(groupKey, buf.data(), buf.size());
            line = line.substr(0, line.find(':')) + ": " + buf.data();
        }
        head += line + "\r\n";
    }
    if (contentType < 0)
        head += std::string(std::none_of(lines.begin(), lines.end(),
                                         [](const std::string &l) { return StartsWithField(l, "MIME-Version"); })
                                ? "MIME-Version: 1.0\r\n"
                                : "") +
                "Content-Type: text/plain; charset=\"" + CharsetLabel(charset) + "\"\r\n";
    if (encoding < 0)
        head += "Content-Transfer-Encoding: 8bit\r\n";
    if (qp) {
        std::vector<CHAR> encoded(translated.size() * 3 + 1);
        translated.assign(encoded.data(), (size_t)QpEncode(translated.data(), encoded.data(), (LONG)translated.size()));
    }
    if (!WriteWhole(path, head + "\r\n" + translated)) {
        LogOut(LOG_ERROR, "[MIME] The queued message %s could not be relabelled; it goes as it was written", path);
        return 0;
    }
    LogOut(LOG_INFO, "[MIME] The queued message %s held code page %d text labelled as us-ascii; it goes as %s", path,
           (int)PostingCodePage(cs.codePage), CharsetLabel(charset));
    return 1;
}
