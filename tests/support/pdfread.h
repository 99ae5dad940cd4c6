// Reading printed documents back in tests with poppler's tools: the page count and page size
// (pdfinfo), the text of a page range (pdftotext) and a picture of one page (pdftoppm).
#ifndef TESTS_SUPPORT_PDFREAD_H
#define TESTS_SUPPORT_PDFREAD_H

#include <string>
#include <vector>

struct PdfInfo {
    bool ok = false;
    int pages = 0;
    double width = 0, height = 0;  // points, of the first page
    std::string title;
};
PdfInfo ReadPdfInfo(const std::string &pdf);
// The text of pages first..last (0: to the end), in reading order, one text line a line.
std::string PdfText(const std::string &pdf, int first = 1, int last = 0);
std::vector<std::string> PdfLines(const std::string &pdf, int first = 1, int last = 0);
// Writes page `page` as a PNG of the given resolution (dots per inch) to pngPath.
bool PdfPagePicture(const std::string &pdf, int page, int dpi, const std::string &pngPath);
// The PDF files of a directory whose names start with prefix.
std::vector<std::string> PdfFilesStartingWith(const std::string &dir, const std::string &prefix);

#endif
