// What Python's email package makes of a message the program sent: the network tests read what
// the servers hold back through it, as any other reader would.
#ifndef TESTS_NET_PYTHONDECODE_H
#define TESTS_NET_PYTHONDECODE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Runs a Python script over the message with the email package's modern policy: the script finds
// the parsed message as m and writes its answer as bytes to out. The answer, and whether Python
// ran to its end. Works in the working directory.
inline bool RunPythonOnMessage(const std::string &message, const char *script, std::string *answer) {
    std::ofstream("python.eml", std::ios::binary) << message;
    std::ofstream("python.py") << "import email\n"
                                  "from email import policy\n"
                                  "m = email.message_from_bytes(open('python.eml', 'rb').read(), policy=policy.default)\n"
                                  "with open('python.out', 'wb') as out:\n"
                               << script;
    if (std::system("python3 python.py") != 0) return false;
    std::ifstream in("python.out", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    *answer = text.str();
    return true;
}

// Subject, From, To and the text of a message as Python's email package decodes them, and the
// text's charset (line ends of the text as line feeds); empty when Python fails on it.
inline std::vector<std::string> PythonDecoded(const std::string &message) {
    std::string all;
    std::vector<std::string> out;
    if (!RunPythonOnMessage(message,
                            "    parts = [str(m['Subject'] or ''), str(m['From'] or ''), str(m['To'] or ''),\n"
                            "             m.get_content().replace('\\r\\n', '\\n'), m.get_content_charset() or '']\n"
                            "    out.write('\\x01'.join(parts).encode('utf-8'))\n",
                            &all))
        return out;
    for (size_t start = 0;;) {
        size_t end = all.find('\x01', start);
        out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// A message's Subject and attachments as Python's email package reads them: each file's name
// (`get_filename`) and its decoded bytes; an empty subject and no file when Python fails on the
// message.
struct PythonAttached {
    std::string subject;
    std::vector<std::pair<std::string, std::string>> files;
};
inline PythonAttached PythonAttachments(const std::string &message) {
    PythonAttached out;
    std::string all;
    if (!RunPythonOnMessage(message,
                            "    subject = str(m['Subject'] or '').encode('utf-8')\n"
                            "    out.write(b'%d 0\\n' % len(subject) + subject)\n"
                            "    for part in m.iter_attachments():\n"
                            "        name = part.get_filename().encode('utf-8')\n"
                            "        data = part.get_payload(decode=True)\n"
                            "        out.write(b'%d %d\\n' % (len(name), len(data)) + name + data)\n",
                            &all))
        return out;
    for (size_t at = 0, item = 0; at < all.size(); item++) {
        const size_t end = all.find('\n', at);
        if (end == std::string::npos) break;
        size_t nameLength = 0, dataLength = 0;
        if (std::sscanf(all.c_str() + at, "%zu %zu", &nameLength, &dataLength) != 2) break;
        if (item == 0)
            out.subject = all.substr(end + 1, nameLength);
        else
            out.files.emplace_back(all.substr(end + 1, nameLength), all.substr(end + 1 + nameLength, dataLength));
        at = end + 1 + nameLength + dataLength;
    }
    return out;
}

#endif
