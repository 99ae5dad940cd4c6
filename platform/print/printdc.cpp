// Queued printer device contexts: DevOpenDC(OD_QUEUED) finds the queue's destination and its
// current form; STARTDOC opens a cairo document of the form's size, NEWFRAME ends a page, ENDDOC
// finishes the file and hands it to CUPS (or saves it, for our PDF queue) and gives the job id.
//
// A CUPS destination gets PostScript, our PDF queue a PDF. cairo's PDF keeps the text of any
// script only through the ToUnicode maps of its fonts, and it sets the glyphs of every character
// beyond Latin-1 in CID fonts whose only link to the characters is that map; a print path that
// turns the PDF into PostScript (every PostScript printer, and the PDF printers that take
// PostScript) loses the map, so Greek, Cyrillic or Chinese printed to a PDF came back as nothing.
// cairo's PostScript names each glyph after its character (uniXXXX), which every later step keeps
// as long as each of its fonts has a name of its own (OwnFontNames).
#include <fcntl.h>
#include <unistd.h>
#include <cairo-pdf.h>
#include <cairo-ps.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../gpi/gpiimpl.h"
#include "../kernel/codepage.h"
#include "cupsapi.h"
#include "printint.h"

namespace pmprint {

namespace {

constexpr double kPointsPerUnit = 72.0 / 254.0;  // 0.1 mm in points

int Mm(int hundredths) { return int(std::lround(hundredths / 100.0)); }

// Text for CUPS and the PDF's metadata: our strings are bytes of a code page; keep ASCII.
std::string Ascii(const std::string &s) {
    std::string out;
    for (unsigned char c : s) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
    return out;
}

// A file name for a document saved by the PDF queue: its name (in the process code page) in
// UTF-8, as the desktop's file names are, with its letters kept whatever their script; ASCII
// other than letters, digits, blanks, '-' and '_' (separators, wildcards, quotes) and bytes that
// are no character become '_'. At most 100 bytes, cut at a whole character.
std::string PdfFileName(const std::string &doc) {
    const std::string name = pmcp::ToUtf8(doc, pmcp::ProcessCodePage());
    std::string base;
    for (size_t i = 0; i < name.size();) {
        size_t len = 1;
        const uint32_t c = pmcp::DecodeUtf8(reinterpret_cast<const unsigned char *>(name.data()) + i, name.size() - i, &len);
        if (c < 0x80) base += (isalnum(int(c)) || c == ' ' || c == '-' || c == '_') ? char(c) : '_';
        else if (c >= 0xA0 && c != pmcp::kReplacementChar) base.append(name, i, len);
        else base += '_';
        i += len;
    }
    if (base.size() > 100) {
        size_t n = 100;
        while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) n--;
        base.resize(n);
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.empty()) base = "document";
    const char *dir = getenv("QUILLET_PDF_DIR");
    if (!dir || !*dir) dir = getenv("HOME");
    std::string d = dir && *dir ? dir : ".";
    for (int i = 1; i < 10000; i++) {
        std::string p = d + "/" + base + (i == 1 ? "" : " (" + std::to_string(i) + ")") + ".pdf";
        if (!std::filesystem::exists(p)) return p;
    }
    return d + "/" + base + ".pdf";
}

void DropDocument(PrinterDC &p) {
    if (p.cr) cairo_destroy(p.cr);
    if (p.doc) {
        cairo_surface_finish(p.doc);
        cairo_surface_destroy(p.doc);
    }
    p.cr = nullptr;
    p.doc = nullptr;
    if (!p.tmpPath.empty()) unlink(p.tmpPath.c_str());
    p.tmpPath.clear();
    p.inDoc = false;
}

LONG StartDoc(PrinterDC &p, const char *name, LONG len) {
    if (p.inDoc) return DEVESC_ERROR;
    p.docName = name ? std::string(name, strnlen(name, len > 0 ? size_t(len) : 255)) : std::string();
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-print-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return DEVESC_ERROR;
    close(fd);
    p.tmpPath = path;
    const double width = p.media.width / 100.0 * 72.0 / 25.4, length = p.media.length / 100.0 * 72.0 / 25.4;
    const bool pdf = p.dest == kPdfQueueName;
    p.doc = pdf ? cairo_pdf_surface_create(path.c_str(), width, length)
                : cairo_ps_surface_create(path.c_str(), width, length);
    if (cairo_surface_status(p.doc) != CAIRO_STATUS_SUCCESS) {
        DropDocument(p);
        return DEVESC_ERROR;
    }
    std::string title = Ascii(p.docName);
    if (pdf) {
        // A PDF's title is UTF-8 text.
        const std::string utf8Title = pmcp::ValidUtf8(pmcp::ToUtf8(p.docName, pmcp::ProcessCodePage()));
        cairo_pdf_surface_set_metadata(p.doc, CAIRO_PDF_METADATA_TITLE, utf8Title.c_str());
        cairo_pdf_surface_set_metadata(p.doc, CAIRO_PDF_METADATA_CREATOR, "Quillet/2");
    } else {
        cairo_ps_surface_dsc_comment(p.doc, ("%%Title: " + title).c_str());
        cairo_ps_surface_dsc_comment(p.doc, "%%Creator: Quillet/2");
    }
    p.cr = cairo_create(p.doc);
    cairo_scale(p.cr, kPointsPerUnit, kPointsPerUnit);
    p.inDoc = true;
    return DEV_OK;
}

// Finishes the document's file (under GPI's lock); what is then handed to the spooler.
struct FinishedDoc {
    bool ok = false;
    std::string dest, path, title, media, sides;
    int copies = 1;
};

FinishedDoc FinishDoc(PrinterDC &p) {
    FinishedDoc d;
    if (!p.inDoc) return d;
    cairo_destroy(p.cr);
    p.cr = nullptr;
    cairo_surface_finish(p.doc);
    d.ok = cairo_surface_status(p.doc) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(p.doc);
    p.doc = nullptr;
    p.inDoc = false;
    d.dest = p.dest;
    d.path = p.tmpPath;
    p.tmpPath.clear();
    d.title = p.docName;
    d.media = p.media.name;
    d.sides = p.options.sides;
    d.copies = p.options.copies;
    return d;
}

// cairo's PostScript sets a face's Latin characters and its other characters (and every further
// 256) in fonts of their own that all carry the face's name. A PostScript-to-PDF step
// (ghostscript) takes fonts of one name for one font, and draws the glyphs whose codes clash as
// pictures without their characters. Each further font of a name gets "-2", "-3", ... (its
// resource comment too); the first keeps the name. False when the file cannot be read or written.
bool OwnFontNames(const std::string &path) {
    std::string ps;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        ps.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const std::string kBegin = "\n%%BeginResource: font ", kName = "\n/FontName /", kEnd = "\n%%EndResource";
    std::map<std::string, int> seen;
    bool changed = false;
    for (size_t at = ps.find(kBegin); at != std::string::npos; at = ps.find(kBegin, at + 1)) {
        const size_t end = ps.find(kEnd, at);
        const size_t name = ps.find(kName, at);
        if (end == std::string::npos || name == std::string::npos || name > end) continue;
        const size_t from = name + kName.size(), to = ps.find_first_of(" \n", from);
        if (to == std::string::npos || to == from) continue;
        const std::string font = ps.substr(from, to - from);
        const int n = ++seen[font];
        if (n == 1) continue;
        const std::string suffix = "-" + std::to_string(n);
        ps.insert(to, suffix);
        const size_t comment = at + kBegin.size();
        const size_t after = comment + font.size();
        if (ps.compare(comment, font.size(), font) == 0 && (ps[after] == '\n' || ps[after] == ' '))
            ps.insert(after, suffix);
        changed = true;
    }
    if (!changed) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(ps.data(), std::streamsize(ps.size()));
    return bool(out.flush());
}

// Copies the finished document to a new file of the user's: created as a file the user saves
// from anywhere else (0666 less the umask, as fopen makes it), never over an existing one. The
// temporary file it comes from is the user's alone (mkstemp). A partial copy is removed.
bool SaveDocumentAs(const std::string &from, const std::string &to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) unlink(to.c_str());
    return ok;
}

// Hands a finished document to CUPS, or saves it for our PDF queue, and removes the temporary
// file; the job id, 0 on failure. Runs without GPI's lock (the spooler may take a while).
int SubmitDoc(const FinishedDoc &d) {
    int job = 0;
    if (d.ok && d.dest == kPdfQueueName) {
        job = SaveDocumentAs(d.path, PdfFileName(d.title)) ? 1 : 0;
    } else if (d.ok && !Cups()) {
        fprintf(stderr, "print: %s: %s\n", d.dest.c_str(), CupsProblem().c_str());
    } else if (d.ok && OwnFontNames(d.path)) {
        const CupsApi &c = *Cups();
        cups_option_t *opts = nullptr;
        int n = 0;
        n = c.cupsAddIntegerOption("copies", d.copies, n, &opts);
        n = c.cupsAddOption("media", d.media.c_str(), n, &opts);
        if (!d.sides.empty()) n = c.cupsAddOption("sides", d.sides.c_str(), n, &opts);
        std::string title = Ascii(d.title.empty() ? std::string("Quillet/2") : d.title);
        job = c.cupsPrintFile2(CUPS_HTTP_DEFAULT, d.dest.c_str(), d.path.c_str(), title.c_str(), n, opts);
        c.cupsFreeOptions(n, opts);
        if (job <= 0) {
            fprintf(stderr, "print: %s refused the job: %s\n", d.dest.c_str(), c.cupsLastErrorString());
            job = 0;
        }
    }
    if (!d.path.empty()) unlink(d.path.c_str());
    return job;
}

}  // namespace

PrinterDC::~PrinterDC() { DropDocument(*this); }

PrinterDC *OpenPrinter(LONG count, PDEVOPENDATA data) {
    if (count < 1 || !data || !data[0] || !*data[0]) return nullptr;
    auto *dop = reinterpret_cast<PDEVOPENSTRUC>(data);
    DestInfo info = QueryDestInfo(dop->pszLogAddress);
    if (!info.found || info.media.empty()) return nullptr;
    auto *p = new PrinterDC;
    p->dest = dop->pszLogAddress;
    if (count >= 3 && dop->pdriv) p->options = ParseJobOptions(static_cast<const DRIVDATA *>(dop->pdriv));
    p->options.copies = std::min(p->options.copies, info.maxCopies);
    p->forms = info.media;
    p->currentForm = info.defaultMedia;
    for (size_t i = 0; i < p->forms.size(); i++)
        if (p->forms[i].name == p->options.media) p->currentForm = int(i);
    p->media = p->forms[size_t(p->currentForm)];
    return p;
}

void ClosePrinter(PrinterDC *p) { delete p; }

LONG PrinterCaps(const PrinterDC &p, LONG item) {
    const Media &m = p.media;
    switch (item) {
    case CAPS_FAMILY: return OD_QUEUED;
    case CAPS_TECHNOLOGY: return CAPS_TECH_RASTER_PRINTER;
    case CAPS_WIDTH: return (Mm(m.width - m.right) - Mm(m.left)) * 10;
    case CAPS_HEIGHT: return (Mm(m.length - m.top) - Mm(m.bottom)) * 10;
    case CAPS_VERTICAL_RESOLUTION:
    case CAPS_HORIZONTAL_RESOLUTION: return 10000;  // pels per metre
    case CAPS_HORIZONTAL_FONT_RES:
    case CAPS_VERTICAL_FONT_RES: return 254;
    case CAPS_COLORS: return 16777216;
    case CAPS_COLOR_PLANES: return 1;
    case CAPS_COLOR_BITCOUNT: return 24;
    case CAPS_PHYS_COLORS: return 16777216;
    case CAPS_CHAR_HEIGHT: return 42;
    case CAPS_CHAR_WIDTH: return 21;
    default: return 0;
    }
}

cairo_t *PageContext(PrinterDC &p, double *ox, double *flip) {
    if (!p.inDoc || !p.cr) return nullptr;
    *ox = Mm(p.media.left) * 10.0;
    *flip = p.media.length / 10.0 - Mm(p.media.bottom) * 10.0;
    return p.cr;
}

}  // namespace pmprint

using namespace pmgpi;
using namespace pmprint;

extern "C" {

LONG DevEscape(HDC hdc, LONG code, LONG inCount, PBYTE in, PLONG outCount, PBYTE out) {
    FinishedDoc doc;
    {
        Guard g(GpiLock());
        DC *dc = DCTable().Get(hdc);
        if (!dc || !dc->printer) return DEVESC_ERROR;
        PrinterDC &p = *dc->printer;
        switch (code) {
        case DEVESC_STARTDOC: return StartDoc(p, reinterpret_cast<const char *>(in), inCount);
        case DEVESC_NEWFRAME:
            if (!p.inDoc) return DEVESC_ERROR;
            cairo_show_page(p.cr);
            return DEV_OK;
        case DEVESC_ENDDOC:
            if (!p.inDoc) return DEVESC_ERROR;
            doc = FinishDoc(p);
            break;
        case DEVESC_ABORTDOC:
            if (!p.inDoc) return DEVESC_ERROR;
            DropDocument(p);
            return DEV_OK;
        default: return DEVESC_NOTIMPLEMENTED;
        }
    }
    int job = SubmitDoc(doc);
    if (out && outCount && *outCount >= 2) {
        USHORT id = USHORT(job);
        memcpy(out, &id, 2);
        *outCount = 2;
    }
    return job > 0 ? DEV_OK : DEVESC_ERROR;
}

LONG DevQueryHardcopyCaps(HDC hdc, LONG start, LONG count, PHCINFO info) {
    Guard g(GpiLock());
    DC *dc = DCTable().Get(hdc);
    if (!dc || !dc->printer || start < 0 || count < 0 || (count > 0 && !info)) return DQHC_ERROR;
    const PrinterDC &p = *dc->printer;
    if (count == 0) return LONG(p.forms.size());
    LONG n = 0;
    for (LONG i = start; i < LONG(p.forms.size()) && n < count; i++, n++) {
        const Media &m = p.forms[size_t(i)];
        HCINFO &h = info[n];
        memset(&h, 0, sizeof h);
        snprintf(h.szFormname, sizeof h.szFormname, "%s", m.name.c_str());
        h.cx = Mm(m.width);
        h.cy = Mm(m.length);
        h.xLeftClip = Mm(m.left);
        h.yBottomClip = Mm(m.bottom);
        h.xRightClip = Mm(m.width - m.right);
        h.yTopClip = Mm(m.length - m.top);
        h.xPels = (h.xRightClip - h.xLeftClip) * 10;
        h.yPels = (h.yTopClip - h.yBottomClip) * 10;
        h.flAttributes = HCAPS_SELECTABLE | (i == p.currentForm ? HCAPS_CURRENT : 0);
    }
    return n;
}

}  // extern "C"
