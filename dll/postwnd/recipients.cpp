/* To, Cc and Bcc entries of the e-mail list, and the bare addresses of the envelope. */
#include "postwnd/recipients.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

// Sorts a list entry by its prefix and cuts addresses down to their bare form. EnvelopeAddress
// runs an entry through RecipientKind and then Bare; HeaderNamesAddress splits a header value at
// its commas and puts each piece through the same Bare before comparing. Nothing is stored between
// calls, and RecipientKind's address points into the caller's own string.
static const char *SkipBlanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    return s;
}

int RecipientKind(const char *entry, const char **address)
{
    const char *s = SkipBlanks(entry ? entry : "");
    int kind = RECIPIENT_TO;
    if (strncasecmp(s, "Cc:", 3) == 0) {
        kind = RECIPIENT_CC;
        s += 3;
    } else if (strncasecmp(s, "Bcc:", 4) == 0) {
        kind = RECIPIENT_BCC;
        s += 4;
    }
    // A To entry is handed back whole, leading blanks included; a null entry gives an empty
    // string.
    if (address)
        *address = kind == RECIPIENT_TO ? (entry ? entry : "") : SkipBlanks(s);
    return kind;
}

static std::string Bare(const char *text, size_t n)
{
    std::string s(text, n);
    // The last '<' counts: "A <b> <c@d>" gives c@d.
    size_t lt = s.rfind('<');
    if (lt != std::string::npos) {
        size_t gt = s.find('>', lt);
        s = s.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    }
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

void EnvelopeAddress(const char *entry, CHAR *out, size_t size)
{
    if (!out || !size)
        return;
    const char *address;
    RecipientKind(entry, &address);
    snprintf(out, size, "%s", Bare(address, strlen(address)).c_str());
}

int HeaderNamesAddress(const char *headerValue, const char *address)
{
    if (!headerValue || !address || !*address)
        return 0;
    const char *s = headerValue;
    for (;;) {
        const char *comma = strchr(s, ',');
        size_t n = comma ? (size_t)(comma - s) : strlen(s);
        if (strcasecmp(Bare(s, n).c_str(), address) == 0)
            return 1;
        if (!comma)
            return 0;
        s = comma + 1;
    }
}
