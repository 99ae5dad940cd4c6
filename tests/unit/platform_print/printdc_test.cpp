// Queued printer device contexts on our PDF queue: the forms and the current one, the printer's
// caps in 0.1 mm, escapes outside a document refused, and one page per NEWFRAME with the text
// kept as text.
#include <gtest/gtest.h>
#include <pm/spl.h>
#include <pm/win.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdfread.h"
#include "support/processcp.h"
#include "support/tempdir.h"

namespace {

class PrinterDCTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("CUPS_SERVER", "/nonexistent/quillet-cups.sock", 1);
        setenv("QUILLET_PDF_DIR", dir_.path().c_str(), 1);
    }
    HDC Open(const char *queue, const char *options = nullptr) {
        std::vector<unsigned char> &room = drivdata_;
        room.assign(512, 0);
        auto *dd = reinterpret_cast<DRIVDATA *>(room.data());
        dd->cb = 512;
        if (options) std::strcpy(dd->abGeneralData, options);
        DEVOPENSTRUC dop{};
        dop.pszLogAddress = (PSZ)queue;
        dop.pszDriverName = (PSZ) "PDF";
        dop.pdriv = dd;
        dop.pszDataType = (PSZ) "PM_Q_STD";
        return DevOpenDC(0, OD_QUEUED, "*", 4, reinterpret_cast<PDEVOPENDATA>(&dop), 0);
    }
    // Prints one page with the title to the PDF queue; true when the document was saved.
    bool SavePdf(const std::string &title) {
        HDC hdc = Open("PDF");
        if (!hdc) return false;
        SIZEL size{0, 0};
        HPS hps = GpiCreatePS(0, hdc, &size, PU_LOMETRIC | GPIA_ASSOC);
        bool ok = DevEscape(hdc, DEVESC_STARTDOC, LONG(title.size()), (PBYTE)title.data(), nullptr, nullptr) == DEV_OK;
        POINTL at{200, 2500};
        GpiCharStringAt(hps, &at, 4, "Text");
        USHORT job = 0;
        LONG out = sizeof job;
        ok = ok && DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, &out, (PBYTE)&job) == DEV_OK && job != 0;
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
        return ok;
    }
    ScopedTempDir dir_;
    std::vector<unsigned char> drivdata_;
};

TEST_F(PrinterDCTest, AnUnknownQueueOpensNoDC) { EXPECT_EQ(Open("NoSuchQueue"), 0u); }

TEST_F(PrinterDCTest, FormsOfferA4AndLetterWithTheChosenOneCurrent) {
    struct Case {
        const char *options;
        const char *current;
        LONG cx, cy;
    } cases[] = {{nullptr, "iso_a4_210x297mm", 210, 297}, {"media=na_letter_8.5x11in\n", "na_letter_8.5x11in", 216, 279}};
    for (const Case &c : cases) {
        HDC hdc = Open("PDF", c.options);
        ASSERT_NE(hdc, 0u);
        LONG n = DevQueryHardcopyCaps(hdc, 0, 0, nullptr);
        ASSERT_EQ(n, 2);
        HCINFO forms[2];
        ASSERT_EQ(DevQueryHardcopyCaps(hdc, 0, 2, forms), 2);
        int current = 0;
        for (const HCINFO &f : forms)
            if (f.flAttributes & HCAPS_CURRENT) {
                current++;
                EXPECT_STREQ(f.szFormname, c.current);
                EXPECT_EQ(f.cx, c.cx);
                EXPECT_EQ(f.cy, c.cy);
                EXPECT_EQ(f.xRightClip, c.cx);
                EXPECT_EQ(f.yTopClip, c.cy);
            }
        EXPECT_EQ(current, 1);
        LONG caps[2];
        ASSERT_TRUE(DevQueryCaps(hdc, CAPS_HEIGHT, 2, caps));
        EXPECT_EQ(caps[0], c.cy * 10);  // pels of 0.1 mm
        EXPECT_EQ(caps[1], c.cx * 10);
        EXPECT_EQ(DevCloseDC(hdc), 0u);
    }
}

TEST_F(PrinterDCTest, EscapesOutsideADocumentAreRefused) {
    HDC hdc = Open("PDF");
    ASSERT_NE(hdc, 0u);
    EXPECT_EQ(DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr), DEVESC_ERROR);
    EXPECT_EQ(DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr), DEVESC_ERROR);
    EXPECT_EQ(DevEscape(hdc, 4242, 0, nullptr, nullptr, nullptr), DEVESC_NOTIMPLEMENTED);
    const char name[] = "Twice";
    ASSERT_EQ(DevEscape(hdc, DEVESC_STARTDOC, 5, (PBYTE)name, nullptr, nullptr), DEV_OK);
    EXPECT_EQ(DevEscape(hdc, DEVESC_STARTDOC, 5, (PBYTE)name, nullptr, nullptr), DEVESC_ERROR);
    EXPECT_EQ(DevEscape(hdc, DEVESC_ABORTDOC, 0, nullptr, nullptr, nullptr), DEV_OK);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_EQ(DevEscape(0, DEVESC_STARTDOC, 5, (PBYTE)name, nullptr, nullptr), DEVESC_ERROR);
    DevCloseDC(hdc);
}

TEST_F(PrinterDCTest, EveryFrameIsAPageAndTheTextStaysText) {
    HDC hdc = Open("PDF");
    ASSERT_NE(hdc, 0u);
    SIZEL size{0, 0};
    HPS hps = GpiCreatePS(0, hdc, &size, PU_LOMETRIC | GPIA_ASSOC);
    ASSERT_NE(hps, 0u);
    const char name[] = "Two pages";
    ASSERT_EQ(DevEscape(hdc, DEVESC_STARTDOC, LONG(strlen(name)), (PBYTE)name, nullptr, nullptr), DEV_OK);
    POINTL at{200, 2500};
    GpiCharStringAt(hps, &at, 11, "First page.");
    ASSERT_EQ(DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr), DEV_OK);
    GpiCharStringAt(hps, &at, 12, "Second page.");
    USHORT job = 0;
    LONG out = sizeof job;
    ASSERT_EQ(DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, &out, (PBYTE)&job), DEV_OK);
    EXPECT_EQ(out, 2);
    EXPECT_NE(job, 0);
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    std::string pdf = (dir_.path() / "Two pages.pdf").string();
    PdfInfo info = ReadPdfInfo(pdf);
    EXPECT_EQ(info.pages, 2);
    EXPECT_EQ(info.title, "Two pages");
    EXPECT_EQ(PdfLines(pdf, 1, 1), std::vector<std::string>{"First page."});
    EXPECT_EQ(PdfLines(pdf, 2, 2), std::vector<std::string>{"Second page."});
}

// A saved document is named after its title in the desktop's UTF-8, letters of every script kept
// (they became one '_' a byte), whatever the process code page; separators and wildcards, and
// bytes that are no character, become '_'; a long name is cut at a whole character.
TEST_F(PrinterDCTest, ASavedDocumentIsNamedAfterItsTitleInAnyScript) {
    const struct {
        ULONG cp;
        std::string title, file;
    } cases[] = {
        {1208, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 5 \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 5 \xE2\x82\xAC"},
        {1208, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\xBC\xA2\xE5\xAD\x97",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\xBC\xA2\xE5\xAD\x97"},
        {1208, "Re: a/b\\c*d? \"e\"", "Re_ a_b_c_d_ _e_"},
        {1208, "bad \xFF byte", "bad _ byte"},
        {850, "Gr\x81\xE1" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {1208, std::string(98, 'x') + "\xC3\xA4\xC3\xA4", std::string(98, 'x') + "\xC3\xA4"},
    };
    for (const auto &c : cases) {
        ScopedProcessCodePage cp(c.cp);
        HDC hdc = Open("PDF");
        ASSERT_NE(hdc, 0u);
        SIZEL size{0, 0};
        HPS hps = GpiCreatePS(0, hdc, &size, PU_LOMETRIC | GPIA_ASSOC);
        ASSERT_EQ(DevEscape(hdc, DEVESC_STARTDOC, LONG(c.title.size()), (PBYTE)c.title.data(), nullptr, nullptr), DEV_OK);
        POINTL at{200, 2500};
        GpiCharStringAt(hps, &at, 4, "Text");
        USHORT job = 0;
        LONG out = sizeof job;
        ASSERT_EQ(DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, &out, (PBYTE)&job), DEV_OK);
        GpiDestroyPS(hps);
        DevCloseDC(hdc);
        const std::filesystem::path pdf = dir_.path() / (c.file + ".pdf");
        EXPECT_TRUE(std::filesystem::exists(pdf)) << c.title << " was not saved as " << pdf;
        if (c.cp == 1208 && c.title == c.file) {
            EXPECT_EQ(ReadPdfInfo(pdf.string()).title, c.title);
        }
        std::filesystem::remove(pdf);
    }
}

// A saved document is the user's like any file saved from the program: its mode follows the
// umask (0644 under the usual 022), not the private mode of the temporary file it is made in.
TEST_F(PrinterDCTest, ASavedDocumentsModeFollowsTheUmask) {
    const struct {
        const char *title;
        mode_t umask;
        mode_t mode;
    } cases[] = {{"umask 022", 022, 0644}, {"umask 002", 002, 0664}, {"umask 077", 077, 0600}, {"umask 027", 027, 0640}};
    for (const auto &c : cases) {
        const std::string title = c.title;
        const mode_t old = umask(c.umask);
        const bool saved = SavePdf(title);
        umask(old);
        ASSERT_TRUE(saved) << title;
        struct stat st {};
        ASSERT_EQ(stat((dir_.path() / (title + ".pdf")).c_str(), &st), 0) << title;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << title;
    }
    // A second document of the same title is saved beside the first, never over it.
    ASSERT_TRUE(SavePdf("umask 022"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "umask 022 (2).pdf"));
}

}  // namespace
