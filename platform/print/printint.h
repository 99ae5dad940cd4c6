// What GPI and the spooler share about queued printer device contexts: the destination and its
// media, the job options, and the document being drawn (PostScript for CUPS, PDF for our PDF
// queue). GPI keeps a PrinterDC in the DC record and asks for the page's cairo context when it
// draws text on a printer PS.
#ifndef PLATFORM_PRINT_PRINTINT_H
#define PLATFORM_PRINT_PRINTINT_H

#include <pm/spl.h>

#include <cairo.h>

#include <string>
#include <vector>

namespace pmprint {

// One medium (form): size and printable area in hundredths of a millimetre, as CUPS gives them.
struct Media {
    std::string name;    // "iso_a4_210x297mm"
    std::string label;   // what the user sees ("A4")
    int width = 0, length = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
};

// The choices of the job-properties dialog, kept in a queue's driver data as text lines.
struct JobOptions {
    int copies = 1;
    std::string media;  // empty: the destination's default
    std::string sides;  // empty: the destination's default
};
JobOptions ParseJobOptions(const DRIVDATA *dd);
// Writes the options into the driver data (cb bytes); false when they do not fit.
bool StoreJobOptions(const JobOptions &o, DRIVDATA *dd);
// The driver data size every queue uses.
constexpr LONG kDriverDataSize = 512;

// Our own queue that saves the document as a PDF file instead of printing it.
constexpr const char *kPdfQueueName = "PDF";
constexpr const char *kPdfQueueComment = "Save as PDF";

// What a destination offers: its media (the default first), copies limit, sides values.
struct DestInfo {
    bool found = false;
    std::vector<Media> media;
    int defaultMedia = 0;
    int maxCopies = 1;
    std::vector<std::string> sides;
    std::string defaultSides;
};
DestInfo QueryDestInfo(const std::string &dest);

struct PrinterDC {
    std::string dest;
    JobOptions options;
    Media media;                 // the current form
    std::vector<Media> forms;
    int currentForm = 0;
    std::string docName;
    std::string tmpPath;
    cairo_surface_t *doc = nullptr;  // PostScript for a CUPS destination, PDF for our PDF queue
    cairo_t *cr = nullptr;
    bool inDoc = false;
    ~PrinterDC();
};

// A queued DC's printer for a DevOpenDC open structure; null when the queue is unknown.
PrinterDC *OpenPrinter(LONG count, PDEVOPENDATA data);
void ClosePrinter(PrinterDC *p);
// DevQueryCaps items of a printer.
LONG PrinterCaps(const PrinterDC &p, LONG item);
// The page being drawn, with the translation from PS units (0.1 mm from the printable area's
// lower-left corner, y up) to the document: x' = ox + x, y' = flip - y (both in 0.1 mm; the context
// is scaled to points). Null outside a document.
cairo_t *PageContext(PrinterDC &p, double *ox, double *flip);

}  // namespace pmprint

#endif
