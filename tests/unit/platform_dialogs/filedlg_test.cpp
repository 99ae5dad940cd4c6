// Our file dialog: the hook validating a choice through FDM_VALIDATE, the wildcard of the
// initial name filtering the file list, multiple selection, cancelling, a directory change
// typed into the name field, all answered by the scripted user; and a picture.
#include <pm/stddlg.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ctlinput.h"
#include "support/pictures.h"
#include "support/tempdir.h"

using namespace ctlinput;

namespace {

// The scripted callbacks and the hook are plain functions that capture nothing, so what they
// observe reaches the test bodies through these file-level variables. Each test registers its
// script first and then calls WinFileDlg, which returns only once the script, or the click the
// hook posts, has closed the dialog. The expectations afterwards read what was left here.
std::vector<std::string> g_validated;
LONG g_listed = -1;
bool g_userSeen = false;
// Only the address matters: it goes into ulUser and the hook looks for the same pointer. The value
// is never read.
int g_record = 0;

// Sees each message before the default procedure. It decides FDM_VALIDATE itself and records every
// name offered, refused ones included, so the test can check both the order and the full paths.
MRESULT BitmapHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == FDM_VALIDATE) {
        std::string name = (const char *)mp1;
        g_validated.push_back(name);
        // The dialog keeps the caller's FILEDLG in its QWL_USER window word, which is how a hook
        // reaches ulUser without a global.
        auto *fd = (PFILEDLG)WinQueryWindowPtr(hwnd, QWL_USER);
        g_userSeen = fd && fd->ulUser == (ULONG_PTR)&g_record;
        // The length test comes first because size() - 4 would wrap for shorter names. The
        // comparison ignores case, so c.BMP would pass as well as a.bmp, while a path ending in
        // b.txt is refused.
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".bmp") != 0) {
            // Not a bitmap: the user is told and tries the other file.
            WinSetDlgItemText(hwnd, DID_FILENAME_ED, "a.bmp");
            // Posted, not sent: the second click is handled after this call has returned FALSE, so
            // one validation does not run nested inside another.
            WinPostMsg(WinWindowFromID(hwnd, DID_OK_PB), BM_CLICK, nullptr, nullptr);
            return (MRESULT)FALSE;
        }
        return (MRESULT)TRUE;
    }
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

class FileDialog : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        g_validated.clear();
        g_listed = -1;
        // Tests rely on these names in sorted order: a.bmp is item 0, b.txt 1, c.BMP 2 and
        // notes.txt 3. Adding a file here shifts the indexes and changes the expected counts.
        for (const char *f : {"a.bmp", "b.txt", "c.BMP", "notes.txt"}) WriteFileBytes(tmp_.path() / f, "x");
        std::filesystem::create_directory(tmp_.path() / "sub");
        WriteFileBytes(tmp_.path() / "sub" / "deep.txt", "x");
        dir_ = tmp_.path().string();
    }
    // The initial name may be a directory, a directory with a wildcard, or a file. Everything not
    // set here is zero, and a path too long for szFullFile is cut but still terminated.
    FILEDLG Dialog(ULONG fl, const std::string &initial) {
        FILEDLG fd{};
        fd.cbSize = sizeof fd;
        fd.fl = fl;
        std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", initial.c_str());
        return fd;
    }
    ScopedTempDir tmp_;
    std::string dir_;
};

}  // namespace

TEST_F(FileDialog, TheHookValidatesTheChoiceAndTheWildcardFiltersTheList) {
    Watchdog dog(20, "file dialog hook");
    // The script presses OK only once, on b.txt. The second press, on a.bmp, comes from the hook
    // after its refusal.
    SCRIPTACTION steps[] = {{SCRIPT_SETTEXT, DID_FILENAME_ED, "b.txt"}, {SCRIPT_PRESS, DID_OK_PB, nullptr}};
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 2, steps, [](HWND dlg, PVOID) {
        g_listed = LONGFROMMR(WinSendDlgItemMsg(dlg, DID_FILES_LB, LM_QUERYITEMCOUNT, nullptr, nullptr));
    }, nullptr, 1);
    FILEDLG fd = Dialog(FDS_OPEN_DIALOG | FDS_CENTER, dir_ + "/*.bmp");
    fd.pszTitle = (PSZ) "Load bitmap...";
    fd.pfnDlgProc = BitmapHook;
    fd.ulUser = (ULONG_PTR)&g_record;
    // Nonzero means the dialog ran; which button ended it is in lReturn. A cancelled dialog also
    // returns nonzero.
    EXPECT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(fd.lSRC, FDS_SUCCESSFUL);
    EXPECT_EQ(g_listed, 2);  // a.bmp and c.BMP
    EXPECT_EQ(g_validated, (std::vector<std::string>{dir_ + "/b.txt", dir_ + "/a.bmp"}));
    EXPECT_TRUE(g_userSeen);
    EXPECT_EQ(std::string(fd.szFullFile), dir_ + "/a.bmp");
    EXPECT_EQ(WinScriptQueryUnanswered(nullptr, 0), 0u);
}

TEST_F(FileDialog, MultipleSelectionReturnsEveryChosenFile) {
    Watchdog dog(20, "file dialog multiple");
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        HWND lb = WinWindowFromID(dlg, DID_FILES_LB);
        // The items are picked by index in the sorted, unfiltered list. With FDS_MULTIPLESEL the
        // second selection adds to the first.
        WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));  // b.txt
        WinSendMsg(lb, LM_SELECTITEM, MPFROMSHORT(3), MPFROMLONG(TRUE));  // notes.txt
        WinPostMsg(WinWindowFromID(dlg, DID_OK_PB), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    FILEDLG fd = Dialog(FDS_OPEN_DIALOG | FDS_MULTIPLESEL, dir_);
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_OK);
    // Must stop the test on failure, since the next lines index papszFQFile[0] and [1].
    ASSERT_EQ(fd.ulFQFCount, 2u);
    EXPECT_EQ(std::string(fd.papszFQFile[0]), dir_ + "/b.txt");
    EXPECT_EQ(std::string(fd.papszFQFile[1]), dir_ + "/notes.txt");
    EXPECT_EQ(std::string(fd.szFullFile), dir_ + "/b.txt");
    // The list is released by the caller, and only after the strings in it have been compared.
    EXPECT_TRUE(WinFreeFileDlgList(fd.papszFQFile));
}

TEST_F(FileDialog, ADirectoryTypedIntoTheNameFieldIsEnteredAndCancelReturnsCancel) {
    Watchdog dog(20, "file dialog directories");
    static std::string shown;
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        WinSetDlgItemText(dlg, DID_FILENAME_ED, "sub");
        // Sent, so the directory change is complete before the list is read below. The dialog
        // stays open because the name was a directory and not a file.
        WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK_PB), nullptr);
        char buf[300];
        WinQueryDlgItemText(dlg, DID_FILES_LB, sizeof buf, buf);
        LONG n = LONGFROMMR(WinSendDlgItemMsg(dlg, DID_FILES_LB, LM_QUERYITEMCOUNT, nullptr, nullptr));
        WinSendDlgItemMsg(dlg, DID_FILES_LB, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), buf);
        // Count and first item together show that the four files of the parent are gone: sub holds
        // one file, giving "1:deep.txt".
        shown = std::to_string(n) + ":" + buf;
        WinPostMsg(WinWindowFromID(dlg, DID_CANCEL_PB), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    FILEDLG fd = Dialog(FDS_SAVEAS_DIALOG, dir_ + "/article.txt");
    ASSERT_NE(WinFileDlg(HWND_DESKTOP, 0, &fd), 0u);
    EXPECT_EQ(fd.lReturn, DID_CANCEL);
    EXPECT_EQ(shown, "1:deep.txt");
    // A record of the wrong size is refused with a reason.
    FILEDLG bad = Dialog(0, "");
    // The size is checked before any dialog appears, so the call returns 0, unlike a cancel, and
    // lSRC carries the reason.
    bad.cbSize = 8;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, 0, &bad), 0u);
    EXPECT_EQ(bad.lSRC, FDS_ERR_INVALID_VERSION);
}

TEST_F(FileDialog, PictureOfTheOpenDialog) {
    Watchdog dog(20, "file dialog picture");
    ScopedTempDir shown;  // a directory of its own, so that runs at once do not share it
    static std::string where;
    where = shown.path().string();
    // Starts as a failure, so the test cannot pass if the callback never runs.
    static ::testing::AssertionResult matched = ::testing::AssertionFailure();
    static std::string drive;
    WinScriptDialog(DID_FILE_DIALOG, nullptr, 0, nullptr, [](HWND dlg, PVOID) {
        char text[CCHMAXPATH] = "";
        // The real directory is read before the fixed text replaces it, so it can still be checked
        // against where after the dialog closes.
        WinQueryDlgItemText(dlg, DID_DRIVE_TXT, sizeof text, text);
        drive = text;
        // The picture must not depend on the temporary directory's name.
        WinSetDlgItemText(dlg, DID_DRIVE_TXT, "/tmp/quillet-filedlg-picture");
        matched = MatchesReferenceWindow(dlg, "file_dialog");
        WinPostMsg(WinWindowFromID(dlg, DID_CANCEL_PB), BM_CLICK, nullptr, nullptr);
    }, nullptr, 1);
    std::filesystem::create_directories(shown.path() / "articles");
    // The *.txt wildcard lets two of these into the list; driver.zip is there to be filtered out.
    for (const char *f : {"comp.os.misc.txt", "driver.zip", "readme.txt"}) WriteFileBytes(shown.path() / f, "x");
    FILEDLG fd = Dialog(FDS_OPEN_DIALOG | FDS_CENTER | FDS_HELPBUTTON, where + "/*.txt");
    fd.pszTitle = (PSZ) "Import Text File...";
    WinFileDlg(HWND_DESKTOP, 0, &fd);
    EXPECT_EQ(drive, where);
    EXPECT_TRUE(matched);
}
