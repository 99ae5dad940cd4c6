// Blank bitmap files, the bitmap editor runner and the "ExecuteProgram" runner of the toolbar.
#include "tbthreads.h"

#include <pm/kernel.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "log/log.h"
#include "tbint.h"

namespace tbm {

namespace {

// Creates blank 16-colour bitmap files and runs the toolbar's outside programs, each on a thread
// that waits for its program to end. Making a bitmap asks before replacing a file, writes the new
// one and passes its full path to the editor thread, which reports back to the page by message. An
// ExecuteProgram button's text is split into arguments and run the same way, but without a report.
// The starter allocates the job and the thread frees it, unless no thread could be made. The
// editor's name is shared and guarded by a mutex.
void Put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}
void Put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((v >> (8 * i)) & 0xFF);
}

// 14 bytes of file header, 64 of bitmap header and 16 colours of 4 bytes each: 14 + 64 + 64 = 142.
// The pixels start right after.
constexpr size_t kHeaderBytes = 142;

// The sixteen colours as red, green, blue; grey 8 is 201, not 192.
constexpr unsigned char kColours[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {201, 201, 201}, {0, 0, 255}, {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

// Walks the directories of PATH in order. An empty entry means the current directory, so
// ":/usr/bin" tries "./prog" first.
bool OnPath(const char *prog) {
    const char *env = std::getenv("PATH");
    std::string dirs = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string path = (dir.empty() ? std::string(".") : dir) + '/' + prog;
        struct stat st {};
        // Directories can pass the X_OK test too, so the entry must also be a regular file.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

std::mutex g_editorLock;
std::string g_editor;  // set by the user; empty: look one up

void EnableBitmapButtons(HWND page, BOOL enable) {
    for (ULONG id : {TBID_LOADFILE, TBID_CREATE, TBID_EDIT, TBID_BUILTIN}) {
        HWND b = WinWindowFromID(page, id);
        if (b) WinEnableWindow(b, enable);
    }
}

void CannotStart(HWND page) {
    WinMessageBox(HWND_DESKTOP, page, LoadResString(0, 0, kStrEditorFailed, 0), LoadResString(0, 0, kStrError, 1), 0,
                  MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

struct EditJob {
    HWND page;
    std::string file;
    std::string editor;
};

// Owns the job and deletes it at the end. The thread sets up its own message queue because it
// sends messages to the page and may show a message box.
void IconEditThread(void *arg) {
    EditJob *job = static_cast<EditJob *>(arg);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 500);
    // The buttons are enabled again here only when the editor cannot start or ends with a nonzero
    // code. After a normal end the page receives TBMP_BITMAPFILEREADY instead.
    EnableBitmapButtons(job->page, FALSE);
    // The file is one argument, whatever it holds.
    const char *argv[] = {job->editor.c_str(), job->file.c_str(), nullptr};
    RESULTCODES rc{};
    APIRET err = DosExecProgram(EXEC_SYNC, argv, &rc);
    if (err != NO_ERROR) {
        LogOut(LOG_ERROR, "[TBMENU] bitmap editor \"%s\" cannot be started (%lu)", job->editor.c_str(),
               (unsigned long)err);
        CannotStart(job->page);
        EnableBitmapButtons(job->page, TRUE);
    } else if (rc.codeTerminate == 0) {
        // Sent, not posted: the call returns after the page has handled it, so the file name
        // inside the job stays valid until the job is deleted below.
        WinSendMsg(job->page, TBMP_BITMAPFILEREADY, MPFROMP(job->file.c_str()), 0);
    } else {
        EnableBitmapButtons(job->page, TRUE);
    }
    delete job;
    if (hmq) WinDestroyMsgQueue(hmq);
    if (hab) WinTerminate(hab);
}

void ExecuteProgramThread(void *arg) {
    auto *argvStrings = static_cast<std::vector<std::string> *>(arg);
    std::vector<const char *> argv;
    // These pointers borrow from the strings in argvStrings, so that vector has to outlive both
    // the program run and the log line.
    for (const std::string &s : *argvStrings) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    RESULTCODES rc{};
    APIRET err = DosExecProgram(EXEC_SYNC, argv.data(), &rc);
    if (err != NO_ERROR)
        LogOut(LOG_WARNING, "[TBMENU] program \"%s\" of a button cannot be started (%lu)", argv[0],
               (unsigned long)err);
    delete argvStrings;
}

// Whether a bitmap file of this name is found as button bitmaps are looked up.
bool BitmapFileExists(const char *name, const char *bitmapPath) {
    std::error_code ec;
    // With an error code argument a failed lookup counts as "not there" instead of throwing.
    if (std::filesystem::is_regular_file(name, ec)) return true;
    if (name[0] == '/' || !bitmapPath) return false;
    std::string path = bitmapPath;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find(' ', pos);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(pos, end - pos);
        // Several blanks in a row produce empty pieces, which the test below skips.
        pos = end + 1;
        if (!dir.empty() && std::filesystem::is_regular_file(dir + "/" + name, ec)) return true;
    }
    return false;
}

}  // namespace

BOOL WriteBlankBitmap(const char *fileName, ULONG width, ULONG height) {
    // The limit also bounds the memory used: 1024 by 1024 pixels need 512 bytes a row, 524288 in
    // all.
    if (!fileName || !*fileName || width == 0 || height == 0 || width > TB_BLANK_MAX_SIDE ||
        height > TB_BLANK_MAX_SIDE)
        return FALSE;
    unsigned char head[kHeaderBytes] = {};
    Put16(head + 0, 0x4D42);
    Put32(head + 2, 78);
    Put32(head + 10, (uint32_t)kHeaderBytes);
    Put32(head + 14, 64);
    Put32(head + 18, width);
    Put32(head + 22, height);
    Put16(head + 26, 1);
    Put16(head + 28, 4);
    for (int i = 0; i < 16; ++i) {
        unsigned char *e = head + 78 + 4 * i;
        // The file stores blue, green, red, the reverse of the table. The fourth byte keeps its
        // zero from the initialisation.
        e[0] = kColours[i][2];
        e[1] = kColours[i][1];
        e[2] = kColours[i][0];
    }
    // Four bits a pixel, rounded up to whole 32-bit units as bitmap rows require. A width of 9
    // gives (36 + 31) / 32 = 2 units, so 8 bytes.
    const size_t row = ((size_t)width * 4 + 31) / 32 * 4;
    std::vector<unsigned char> bits(row * height, 0);
    FILE *f = std::fopen(fileName, "wb");
    if (!f) return FALSE;
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    ok = ok && std::fwrite(bits.data(), 1, bits.size(), f) == bits.size();
    // fclose stands first so that the file is closed even after a failed write. It can also report
    // a write error that buffering had hidden.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::remove(fileName);
    return ok ? TRUE : FALSE;
}

void SetBitmapEditor(const char *program) {
    std::lock_guard lk(g_editorLock);
    g_editor = program ? program : "";
}

std::string BitmapEditor() {
    {
        // The inner block releases the lock before PATH is searched, so file lookups do not hold
        // up SetBitmapEditor.
        std::lock_guard lk(g_editorLock);
        if (!g_editor.empty()) return g_editor;
    }
    for (const char *p : {"kolourpaint", "mtpaint", "pinta", "gimp", "krita", "grafx2"})
        if (OnPath(p)) return p;
    return "xdg-open";
}

BOOL StartIconEdit(HWND page, const char *fileName) {
    if (!fileName || !*fileName) {
        WinMessageBox(HWND_DESKTOP, page, LoadResString(0, 0, kStrNoBitmapName, 0), LoadResString(0, 0, kStrError, 1), 0,
                      MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
        return FALSE;
    }
    auto *job = new EditJob{page, fileName, BitmapEditor()};
    TID tid = 0;
    // Once the thread exists it owns the job, which must not be touched here any more.
    if (DosCreateThread(&tid, IconEditThread, job, CREATE_READY, 8192) != NO_ERROR) {
        delete job;
        CannotStart(page);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateBitmapAndEdit(HWND page, const char *fileName, ULONG width, ULONG height, const char *bitmapPath) {
    // A null or empty name skips the question; WriteBlankBitmap then refuses it and the user sees
    // the failure message.
    if (fileName && *fileName && BitmapFileExists(fileName, bitmapPath) &&
        WinMessageBox(HWND_DESKTOP, page, LoadResString(0, 0, kStrOverwrite, 0), LoadResString(0, 0, kStrBitmapCreation, 1), 0,
                      MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE) != MBID_YES)
        return FALSE;
    if (!WriteBlankBitmap(fileName, width, height)) {
        // Starting the editor on a file that is not there helps no one: say what went wrong.
        std::string text = std::string("The bitmap file \"") + (fileName ? fileName : "") +
                           "\" could not be written.";
        LogOut(LOG_ERROR, "[TBMENU] %s", text.c_str());
        WinMessageBox(HWND_DESKTOP, page, text.c_str(), LoadResString(0, 0, kStrBitmapCreation, 1), 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        return FALSE;
    }
    std::error_code ec;
    // The full path keeps the editor independent of the current directory. If it cannot be worked
    // out, the name is used as entered.
    std::filesystem::path full = std::filesystem::absolute(fileName, ec);
    return StartIconEdit(page, ec ? fileName : full.string().c_str());
}

std::vector<std::string> ExecuteProgramArgv(const char *parameters, const std::string &terminal) {
    std::vector<std::string> args;
    if (!parameters) return args;
    std::string cur;
    // inWord is kept apart from cur so that a pair of quotes with nothing between them still
    // yields an empty argument.
    bool inWord = false, quoted = false;
    for (const char *p = parameters; *p; ++p) {
        char c = *p;
        if (c == '"') {
            // Quotes only switch the mode and are dropped, so x"y z"w becomes the one argument xy
            // zw. A quote left open runs to the end of the text.
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) args.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(cur);
    if (args.empty() || args[0].empty()) return {};
    if (!terminal.empty()) {
        // Both go in at the front, so the last one inserted comes first: terminal, "-e", program,
        // arguments.
        args.insert(args.begin(), "-e");
        args.insert(args.begin(), terminal);
    }
    return args;
}

std::string FindTerminalEmulator() {
    const char *headless = std::getenv("QUILLET_HEADLESS");
    // Unset, empty and "0" all mean not headless; any other value turns the terminal off.
    if (headless && *headless && std::strcmp(headless, "0") != 0) return "";
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(w && *w)) return "";
    return OnPath("x-terminal-emulator") ? "x-terminal-emulator" : "";
}

BOOL StartExecuteProgram(const char *parameters) {
    auto *argv = new std::vector<std::string>(ExecuteProgramArgv(parameters, FindTerminalEmulator()));
    if (argv->empty()) {
        delete argv;
        return FALSE;
    }
    TID tid = 0;
    if (DosCreateThread(&tid, ExecuteProgramThread, argv, CREATE_READY, 4096) != NO_ERROR) {
        delete argv;
        return FALSE;
    }
    return TRUE;
}

}  // namespace tbm
