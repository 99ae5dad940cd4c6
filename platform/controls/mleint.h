// Inside the multi-line edit control: the text model that needs no window (line-end
// translation for import and export, search with code-page case folding, line layout with word
// wrap) and the registration of the second set of standard control classes.
#ifndef PLATFORM_CONTROLS_MLEINT_H
#define PLATFORM_CONTROLS_MLEINT_H

#include <pm/mle.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pmctl {

// Import translation of one block. CR LF becomes LF, a lone CR becomes LF; a CR that ends the
// block is taken as a line end and remembered (pendingCR) so that an LF opening the next block
// at the same place is not counted twice. MLFIE_NOTRANS keeps the bytes as they are.
std::string ImportTranslate(const char *p, size_t n, ULONG format, bool &pendingCR);

// Export from text[*ipt] on: at most *count source characters, into out[0..outSize). LF becomes
// CR LF unless the format is MLFIE_NOTRANS; a CR LF pair is never split over two calls. *ipt
// advances and *count shrinks by the characters taken; returns the bytes written.
size_t ExportTranslate(const std::string &text, LONG &ipt, ULONG &count, char *out, size_t outSize, ULONG format);

// The widths of the characters of a font: single bytes from the font's width table; in code
// page 1208 a character of several bytes is measured once (measure) and remembered.
struct CharWidths {
    LONG table[256] = {};
    ULONG cp = 850;
    std::function<LONG(std::string_view)> measure;
    mutable std::unordered_map<uint32_t, LONG> cache;
    mutable std::unordered_map<std::string, LONG> clusters;  // of several characters, by their bytes
    // The width of the cluster at s[i] (a character, or one with the marks, joiners and modifiers
    // drawn with it, measured as drawn) and its bytes in *size.
    LONG Of(std::string_view s, size_t i, size_t *size) const;
};

// The first match of find in text[start, stop) (stop: the end of the last possible match);
// -1 when there is none. Without case sensitivity characters are compared case-folded in the
// process code page; a match always starts on a character.
LONG FindText(const std::string &text, const std::string &find, LONG start, LONG stop, bool caseSensitive);

// Lays the text out into lines: starts[i] is the offset of line i's first character; a line
// takes its LF (and, when wrapped at a blank, the blanks there). With wrap, a line is at most
// avail pixels wide; a word longer than a line is broken between (whole) characters. Always at least
// one line; a text ending in LF has an empty last line.
void LayoutLines(const std::string &text, const CharWidths &widths, LONG tabPx, LONG avail, bool wrap,
                 std::vector<LONG> &starts);

// Width in pixels of text[from, to) starting at x0 (tabs go to the next multiple of tabPx).
LONG RunWidth(const std::string &text, LONG from, LONG to, const CharWidths &widths, LONG tabPx, LONG x0 = 0);

// Registration of the multi-line edit and notebook classes (WC_MLE, WC_NOTEBOOK).
void RegisterMleClass();
void RegisterNotebookClass();

}  // namespace pmctl

#endif
