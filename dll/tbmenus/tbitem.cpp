// The button record: allocation, release, and the text form a button is built from.
#include <cstdlib>
#include <cstring>

#include <pm/gpi.h>

#include "dynalloc/dynalloc.h"
#include "tbtemplate.h"

extern "C" char *TbMenuStrdup(const char *text) {
    if (!text) return nullptr;
    return strdup(text);
}

extern "C" void *TbMenuAlloc(ULONG size) { return std::malloc(size ? size : 1); }

extern "C" void TbMenuFreeItem(TBMItem *item) {
    if (!item) return;
    for (char *s : {item->bitmapName, item->title, item->action, item->parameters, item->data})
        if (s) MEMFREE(s);
    if (item->hbm) GpiDeleteBitmap(item->hbm);
    MEMFREE(item);
}

namespace tbm {

namespace {

char *Copy(const std::string &s) { return TbMenuStrdup(s.c_str()); }

// Fields of a delimited text: present (with its text) or missing.
struct Field {
    bool present = false;
    std::string text;
};

// Splits text at delim into at most `count` fields; the last runs to the end of the text.
std::vector<Field> Split(const std::string &text, size_t start, char delim, size_t count) {
    std::vector<Field> fields(count);
    size_t pos = start;
    for (size_t i = 0; i < count; ++i) {
        fields[i].present = true;
        size_t end = i + 1 < count ? text.find(delim, pos) : std::string::npos;
        if (end == std::string::npos) {
            fields[i].text = text.substr(pos);
            break;
        }
        fields[i].text = text.substr(pos, end - pos);
        pos = end + 1;
    }
    return fields;
}

// Title and bitmap: empty means none. Action, parameters and data: empty is an empty string.
char *NoneIfEmpty(const Field &f) { return f.present && !f.text.empty() ? Copy(f.text) : nullptr; }
char *KeepEmpty(const Field &f) { return f.present ? Copy(f.text) : nullptr; }

}  // namespace

TBMItem *ParseItemText(const char *text, ULONG form) {
    auto *item = static_cast<TBMItem *>(std::calloc(1, sizeof(TBMItem)));
    if (!item) return nullptr;
    std::string s = text ? text : "";
    if (form == kTextFormDelimited) {
        if (s.empty() || s.find(s[0], 1) == std::string::npos) {
            item->title = Copy(s);
            return item;
        }
        std::vector<Field> f = Split(s, 1, s[0], 5);
        item->title = NoneIfEmpty(f[0]);
        item->bitmapName = NoneIfEmpty(f[1]);
        item->action = KeepEmpty(f[2]);
        item->parameters = KeepEmpty(f[3]);
        item->data = KeepEmpty(f[4]);
        return item;
    }
    if (s.find('#') == std::string::npos) {
        item->title = Copy(s);
        return item;
    }
    std::vector<Field> f = Split(s, 0, '#', 4);
    item->title = NoneIfEmpty(f[0]);
    item->bitmapName = NoneIfEmpty(f[1]);
    if (f[2].present) {
        size_t blank = f[2].text.find(' ');
        if (blank == std::string::npos) {
            item->action = Copy(f[2].text);
        } else {
            item->action = Copy(f[2].text.substr(0, blank));
            item->parameters = Copy(f[2].text.substr(blank + 1));
        }
    }
    item->data = KeepEmpty(f[3]);
    return item;
}

std::string FormatItemText(const TBMItem &item) {
    std::string out;
    for (const char *s : {item.title, item.bitmapName, item.action, item.parameters, item.data}) {
        out += '\t';
        if (s) out += s;
    }
    return out;
}

}  // namespace tbm
