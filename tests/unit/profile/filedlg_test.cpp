// The file dialog of the windows: it starts where the last one ended and remembers the directory
// of the file chosen, never writing past its field.
#include <gtest/gtest.h>
#include <pm/dlg.h>
#include <pm/win.h>

#include <cstring>
#include <string>

#include "profile/filedlg.h"
#include "profile/settings.h"
#include "support/tempdir.h"

namespace {

std::string g_startedWith;
// Runs as the script's callback while the dialog is open and copies the name it shows. The FILEDLG
// is reached through the dialog's user pointer; a null pointer is noted as an empty string.
void NoteStart(HWND dlg, PVOID) {
    PFILEDLG fd = (PFILEDLG)WinQueryWindowPtr(dlg, QWL_USER);
    g_startedWith = fd ? fd->szFullFile : "";
}

class FileDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinScriptReset();
        // Globals outlives each test, so it is zeroed to give every dialog an empty last
        // directory.
        std::memset(&Globals, 0, sizeof Globals);
        std::filesystem::create_directories(dir.path() / "in");
        WriteFileBytes(dir.path() / "in" / "FILE.TXT", "text");
    }
    void TearDown() override {
        WinScriptReset();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    // Zeroing leaves all unset fields at 0 or null; a name too long for szFullFile is cut, not
    // written past its end.
    FILEDLG Open(const char *name) {
        FILEDLG fd;
        std::memset(&fd, 0, sizeof fd);
        fd.cbSize = sizeof fd;
        fd.fl = FDS_OPEN_DIALOG;
        std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", name);
        return fd;
    }
    ScopedTempDir dir;
    HAB hab = 0;
    HMQ hmq = 0;
};

TEST_F(FileDialog, ChosenDirectoryIsWhereTheNextDialogStarts) {
    std::string chosen = (dir.path() / "in" / "FILE.TXT").string();
    const SCRIPTACTION choose[] = {{SCRIPT_SETTEXT, DID_FILENAME_ED, chosen.c_str()}, {SCRIPT_PRESS, DID_OK, nullptr}};
    // The script is registered beforehand, because InvokeFileDlg returns only after the dialog has
    // been answered.
    ASSERT_TRUE(WinScriptDialog(DID_FILE_DIALOG, nullptr, 2, choose, nullptr, nullptr, 1));
    FILEDLG fd = Open("*.TXT");
    ASSERT_NE(InvokeFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd), NULLHANDLE);
    EXPECT_EQ(fd.lReturn, DID_OK);
    EXPECT_EQ(std::string(fd.szFullFile), chosen);
    // The directory is stored with its trailing slash, so a bare file name can be appended
    // directly.
    EXPECT_EQ(std::string(Globals.lastDialogDir), (dir.path() / "in").string() + "/");

    const SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    ASSERT_TRUE(WinScriptDialog(DID_FILE_DIALOG, nullptr, 1, cancel, NoteStart, nullptr, 1));
    FILEDLG next = Open("other.txt");
    InvokeFileDlg(HWND_DESKTOP, HWND_DESKTOP, &next);
    // "other.txt" has no directory of its own and gets the remembered one in front.
    EXPECT_EQ(g_startedWith, (dir.path() / "in" / "other.txt").string());
    EXPECT_EQ(std::string(Globals.lastDialogDir), (dir.path() / "in").string() + "/"); // cancel keeps it
}

TEST_F(FileDialog, LastDirectoryThatWouldOverflowTheFieldIsNotUsed) {
    // The directory has 242 characters. Adding just the 47-character file name used below would
    // already make 289.
    std::string deep = "/" + std::string(240, 'd') + "/";
    std::snprintf(Globals.lastDialogDir, sizeof Globals.lastDialogDir, "%s", deep.c_str());
    const SCRIPTACTION cancel[] = {{SCRIPT_PRESS, DID_CANCEL, nullptr}};
    ASSERT_TRUE(WinScriptDialog(DID_FILE_DIALOG, nullptr, 1, cancel, NoteStart, nullptr, 1));
    std::string start = (dir.path() / "a-rather-long-file-name-of-forty-characters.txt").string();
    FILEDLG fd = Open(start.c_str());
    InvokeFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fd);
    // The dialog must start with the caller's full path unchanged, neither cut nor joined to the
    // remembered directory.
    EXPECT_EQ(g_startedWith, start);
}

} // namespace
