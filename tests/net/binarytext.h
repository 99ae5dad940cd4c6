// Binary test data for articles posted to the test servers: a repeatable byte pattern and its
// base64 text as a mail program writes it (lines of 76 characters with CR LF).
#ifndef TESTS_NET_BINARYTEXT_H
#define TESTS_NET_BINARYTEXT_H

#include <string>
#include <vector>

inline std::vector<unsigned char> Pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    unsigned x = seed;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    return bytes;
}

inline std::string Base64Lines(const std::vector<unsigned char> &data)
{
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out, line;
    for (size_t i = 0; i < data.size(); i += 3) {
        unsigned v = (unsigned)data[i] << 16;
        if (i + 1 < data.size()) v |= (unsigned)data[i + 1] << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        line += abc[(v >> 18) & 63];
        line += abc[(v >> 12) & 63];
        line += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        line += i + 2 < data.size() ? abc[v & 63] : '=';
        if (line.size() >= 76) {
            out += line + "\r\n";
            line.clear();
        }
    }
    if (!line.empty()) out += line + "\r\n";
    return out;
}

#endif
