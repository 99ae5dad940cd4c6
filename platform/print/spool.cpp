// The spooler's queue list over CUPS: every destination (the default one first, marked as the
// application default) and our own "Save as PDF" queue last; what a destination offers for the
// job-properties dialog and the forms (media, copies, sides); the job options in driver data.
// CUPS is loaded when the list or a destination is first asked for (cupsapi.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cupsapi.h"
#include "printint.h"

namespace pmprint {

// Turns what CUPS knows into the spooler's queue list and into the media, copies and sides of one
// destination, and keeps job options as "key=value" lines in driver data. SplEnumQueue packs the
// list from ListQueues into the caller's buffer and gives each queue a driver data block with
// default options. QueryDestInfo describes one destination for the dialog and for opening a
// printer. CUPS is reached through the table from Cups(); when that is null, the PDF queue still
// works because it needs no CUPS call.
JobOptions ParseJobOptions(const DRIVDATA *dd) {
    JobOptions o;
    // Signed comparison, so a negative cb is turned away before it becomes a size_t below. Driver
    // data with no room for text yields the defaults.
    if (!dd || dd->cb <= LONG(offsetof(DRIVDATA, abGeneralData))) return o;
    size_t n = size_t(dd->cb) - offsetof(DRIVDATA, abGeneralData);
    // The text need not end in a NUL; strnlen stops at the end of the block.
    std::string text(dd->abGeneralData, strnlen(dd->abGeneralData, n));
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may contain another one. Lines without '=' and
        // unknown keys are skipped, and a repeated key takes its last value.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        // Text that is no number reads as 0 and becomes 1; "copies=5000" becomes 999. The
        // destination's own limit is applied elsewhere.
        if (k == "copies") o.copies = std::clamp(std::atoi(v.c_str()), 1, 999);
        else if (k == "media") o.media = v;
        else if (k == "sides") o.sides = v;
    }
    return o;
}

// The caller sets cb first, because it bounds the write. Empty media and sides are left out, and
// ParseJobOptions reads their absence as the destination's default. Default options take 10 bytes:
// "copies=1", the newline and the NUL.
bool StoreJobOptions(const JobOptions &o, DRIVDATA *dd) {
    if (!dd || dd->cb <= LONG(offsetof(DRIVDATA, abGeneralData))) return false;
    std::string text = "copies=" + std::to_string(o.copies) + "\n";
    if (!o.media.empty()) text += "media=" + o.media + "\n";
    if (!o.sides.empty()) text += "sides=" + o.sides + "\n";
    size_t room = size_t(dd->cb) - offsetof(DRIVDATA, abGeneralData);
    // Checked before the copy, so the old options survive when the new ones do not fit.
    if (text.size() + 1 > room) return false;
    memcpy(dd->abGeneralData, text.c_str(), text.size() + 1);
    return true;
}

// A medium under its standard name ("iso_a4_210x297mm", not a driver's variant such as
// "..._borderless") with a short label ("A4") when the size is a standard one.
static Media MediaOf(const CupsApi &c, const cups_size_t &s, const char *label) {
    Media m;
    m.name = s.media;
    m.label = label && *label ? label : s.media;
    // Looks the size up by its dimensions, so a borderless A4 also gets the name
    // "iso_a4_210x297mm". A localized label is kept; if CUPS gave none, or merely repeated the raw
    // name, the short PPD name is used, or else the standard name.
    if (pwg_media_t *pwg = c.pwgMediaForSize(s.width, s.length)) {
        if (pwg->pwg) m.name = pwg->pwg;
        if (pwg->ppd && (!label || !*label || strcmp(label, s.media) == 0)) m.label = pwg->ppd;
        else if (!label || !*label || strcmp(label, s.media) == 0) m.label = m.name;
    }
    m.width = s.width;
    m.length = s.length;
    m.left = s.left;
    m.bottom = s.bottom;
    m.right = s.right;
    m.top = s.top;
    return m;
}

static std::vector<Media> StandardMedia() {
    // A4 and Letter, 5 mm margins, when a destination names no media (and for the PDF queue,
    // without margins).
    Media a4{"iso_a4_210x297mm", "A4", 21000, 29700, 0, 0, 0, 0};
    Media letter{"na_letter_8.5x11in", "Letter", 21590, 27940, 0, 0, 0, 0};
    return {a4, letter};
}

// An unknown destination, or missing CUPS, leaves found false. A destination whose details cannot
// be read is still found, with standard media, one copy and no sides.
DestInfo QueryDestInfo(const std::string &name) {
    DestInfo info;
    if (name == kPdfQueueName) {
        info.found = true;
        info.media = StandardMedia();
        info.maxCopies = 1;
        return info;
    }
    const CupsApi *c = Cups();
    if (!c) return info;
    cups_dest_t *dest = c->cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) return info;
    info.found = true;
    cups_dinfo_t *dinfo = c->cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (dinfo) {
        cups_size_t def{};
        bool haveDef = c->cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, dinfo, 0, &def) != 0;
        int n = c->cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, dinfo, 0);
        for (int i = 0; i < n; i++) {
            cups_size_t s{};
            if (!c->cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, dinfo, i, 0, &s)) continue;
            if (s.width <= 0 || s.length <= 0) continue;
            Media m = MediaOf(*c, s, c->cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, dest, dinfo, 0, &s));
            // The default is recognized by its dimensions alone; margins are not compared.
            bool isDefault = haveDef && def.width == s.width && def.length == s.length;
            bool dup = false;
            // Variants of one size share a standard name after MediaOf, and the first one met
            // stays, with its margins. If a later variant matches the default size, the index must
            // point to the entry that was kept, since the variant itself is not added.
            for (size_t k = 0; k < info.media.size() && !dup; k++) {
                if (info.media[k].name != m.name) continue;
                dup = true;
                if (isDefault) info.defaultMedia = int(k);
            }
            if (dup) continue;
            info.media.push_back(m);
            if (isDefault) info.defaultMedia = int(info.media.size()) - 1;
        }
        if (info.media.empty() && haveDef && def.width > 0 && def.length > 0)
            info.media.push_back(MediaOf(*c, def, c->cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, dest, dinfo, 0, &def)));
        // A range of 1 to 9999 gives 999 and an integer is taken as the limit; other value types
        // leave a single copy.
        if (ipp_attribute_t *a = c->cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, CUPS_COPIES)) {
            int upper = 1;
            if (c->ippGetValueTag(a) == IPP_TAG_RANGE) c->ippGetRange(a, 0, &upper);
            else if (c->ippGetValueTag(a) == IPP_TAG_INTEGER) upper = c->ippGetInteger(a, 0);
            info.maxCopies = std::clamp(upper, 1, 999);
        }
        if (ipp_attribute_t *a = c->cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, dinfo, CUPS_SIDES))
            for (int i = 0; i < c->ippGetCount(a); i++)
                if (const char *v = c->ippGetString(a, i, nullptr)) info.sides.push_back(v);
        if (ipp_attribute_t *a = c->cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, dinfo, CUPS_SIDES))
            if (const char *v = c->ippGetString(a, 0, nullptr)) info.defaultSides = v;
        // Names, labels and sides values have been copied into strings by now, so nothing in info
        // points into what is freed here and below.
        c->cupsFreeDestInfo(dinfo);
    }
    if (info.media.empty()) {
        info.media = StandardMedia();
        // 500 hundredths of a millimetre, 5 mm on each edge.
        for (Media &m : info.media) m.left = m.right = m.top = m.bottom = 500;
    }
    c->cupsFreeDests(1, dest);
    return info;
}

namespace {

struct QueueText {
    std::string name, comment, driver, printers;
    USHORT type = 0;
};

// The queues in list order: the CUPS default first, the other destinations, our PDF queue.
std::vector<QueueText> ListQueues() {
    std::vector<QueueText> out;
    const CupsApi *c = Cups();
    cups_dest_t *dests = nullptr;
    int n = c ? c->cupsGetDests2(CUPS_HTTP_DEFAULT, &dests) : 0;
    std::vector<cups_dest_t *> order;
    // Skips instances, which are saved option sets of a printer that is already listed under its
    // plain name.
    for (int i = 0; i < n; i++)
        if (!dests[i].instance) order.push_back(&dests[i]);
    // Moves the default to the front and keeps CUPS's order among the others. The pointers refer
    // into dests, so dests is freed after the loop has copied the texts.
    std::stable_partition(order.begin(), order.end(), [](cups_dest_t *d) { return d->is_default != 0; });
    for (cups_dest_t *d : order) {
        QueueText q;
        q.name = d->name;
        const char *info = c->cupsGetOption("printer-info", d->num_options, d->options);
        q.comment = info && *info ? info : d->name;
        q.driver = std::string("CUPS.") + d->name;
        q.printers = d->name;
        out.push_back(q);
    }
    if (c) c->cupsFreeDests(n, dests);
    QueueText pdf;
    pdf.name = kPdfQueueName;
    pdf.comment = kPdfQueueComment;
    pdf.driver = std::string("PDF.") + kPdfQueueComment;
    pdf.printers = kPdfQueueName;
    out.push_back(pdf);
    // The PDF queue guarantees that a front entry exists. The mark goes to the first entry even
    // when CUPS names no default, and to the PDF queue when it is alone.
    out.front().type |= PRQ3_TYPE_APPDEFAULT;
    return out;
}

}  // namespace

}  // namespace pmprint

using namespace pmprint;

extern "C" {

// Callers usually ask twice, first for the size and then with a buffer of that size. The list is
// read anew each time, so a queue added in between can make the second call report more data too.
// The buffer holds the fixed records, then their strings, then one driver data block per queue;
// the pointers in the records lead into this same buffer.
ULONG SplEnumQueue(PCSZ, ULONG level, PVOID buf, ULONG cbBuf, PULONG pcReturned, PULONG pcTotal, PULONG pcbNeeded,
                   PVOID) {
    if (pcReturned) *pcReturned = 0;
    if (pcTotal) *pcTotal = 0;
    if (pcbNeeded) *pcbNeeded = 0;
    if (level != 3) return 124;  // ERROR_INVALID_LEVEL
    std::vector<QueueText> qs = ListQueues();
    size_t fixed = qs.size() * sizeof(PRQINFO3);
    size_t need = fixed;
    auto strSize = [](const std::string &s) { return s.size() + 1; };
    auto align = [](size_t v) { return (v + 7) & ~size_t(7); };
    // These six sizes must match the put calls below, or the strings would run into the driver
    // data. The PDF queue needs 4 + 12 + 16 + 4 + 8 + 1 = 45 bytes; after records whose size is a
    // multiple of 8 that is rounded up to 48, and 512 for its driver data follow.
    for (const QueueText &q : qs)
        need += strSize(q.name) + strSize(q.comment) + strSize(q.driver) + strSize(q.printers) + strSize("PMPRINT") +
                strSize("");
    need = align(need);
    need += qs.size() * align(size_t(kDriverDataSize));
    // Total and needed size are set before the buffer is checked, so a call with a null or short
    // buffer still learns them, while the returned count stays 0.
    if (pcTotal) *pcTotal = ULONG(qs.size());
    if (pcbNeeded) *pcbNeeded = ULONG(need);
    if (!buf || cbBuf < need) return ERROR_MORE_DATA_SPL;

    auto *recs = static_cast<PRQINFO3 *>(buf);
    char *strings = static_cast<char *>(buf) + fixed;
    // Takes the driver data blocks off the end again to find where they start. The offset is a
    // multiple of 8, so the blocks are aligned if buf is.
    char *drivdata = static_cast<char *>(buf) + align(need - qs.size() * align(size_t(kDriverDataSize)));
    auto put = [&](const std::string &s) {
        char *p = strings;
        memcpy(p, s.c_str(), s.size() + 1);
        strings += s.size() + 1;
        return p;
    };
    for (size_t i = 0; i < qs.size(); i++) {
        PRQINFO3 &r = recs[i];
        memset(&r, 0, sizeof r);
        r.pszName = put(qs[i].name);
        r.pszComment = put(qs[i].comment);
        r.pszDriverName = put(qs[i].driver);
        r.pszPrinters = put(qs[i].printers);
        r.pszPrProc = put("PMPRINT");
        // Both fields share one empty string, which is why it is counted once above.
        r.pszSepFile = r.pszParms = put("");
        r.fsType = qs[i].type;
        r.uPriority = 5;
        auto *dd = reinterpret_cast<DRIVDATA *>(drivdata + i * align(size_t(kDriverDataSize)));
        memset(dd, 0, size_t(kDriverDataSize));
        // Has to precede StoreJobOptions, which would find no room with cb still 0.
        dd->cb = kDriverDataSize;
        dd->lVersion = 1;
        snprintf(dd->szDeviceName, sizeof dd->szDeviceName, "%s", qs[i].name.c_str());
        StoreJobOptions(JobOptions{}, dd);
        r.pDriverData = dd;
    }
    if (pcReturned) *pcReturned = ULONG(qs.size());
    return 0;
}

// The text is held per thread and stays valid until the same thread asks again. Null means that no
// problem is known, which is also the case before CUPS has first been asked for.
PCSZ SplQuerySpoolerProblem(void) {
    static thread_local std::string text;
    text = CupsProblem();
    return text.empty() ? nullptr : text.c_str();
}

}  // extern "C"
