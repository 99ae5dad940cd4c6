/* The external editor: the body of a post window is handed to the user's text editor as a
 * temporary file in the post directory; a thread of its own starts the editor program (an
 * argument vector through the kernel's program start, never a shell), waits until it ends and
 * loads the file back into the body. While it runs the body is read-only and the window refuses
 * Send and Close. */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "controls/textops.h"
#include "dynalloc/mutex.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "postwnd/postwin.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

#define EDITOR_THREAD_STACK 64000

void ExpandEditorParameters(CHAR *out, size_t size, const char *tmpl, const char *dir, const char *file)
{
    std::string r;
    for (const char *p = tmpl; *p; p++) {
        if (*p != '%') {
            r += *p;
            continue;
        }
        if (!*++p)
            break;
        switch (*p) {
        case 'p':
        case 'P':
            r += dir;
            r += PATH_SEP;
            r += file;
            break;
        case 'd':
        case 'D': r += dir; break;
        case 'f':
        case 'F': r += file; break;
        default: r += *p; break;
        }
    }
    snprintf(out, size, "%s", r.c_str());
}

/* Splits a parameter string into words at blanks; double quotes keep blanks inside a word. */
static std::vector<std::string> SplitWords(const char *s)
{
    std::vector<std::string> words;
    std::string cur;
    bool inWord = false, quoted = false;
    for (; *s; s++) {
        if (*s == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((*s == ' ' || *s == '\t') && !quoted) {
            if (inWord)
                words.push_back(cur);
            cur.clear();
            inWord = false;
        } else {
            cur += *s;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(cur);
    return words;
}

/* The program and its arguments: the configured editor with its expanded parameters (in the
 * desktop's terminal emulator when the settings say it runs in a terminal); without a configured
 * editor, $VISUAL or $EDITOR in the terminal emulator, or a graphical editor when neither is set. */
static std::vector<std::string> EditorCommand(const char *params, const char *path)
{
    std::vector<std::string> argv;
    if (Globals.editorPath[0]) {
        if (EditorRunsInTerminal(Globals.editorSessionType))
            argv = {"x-terminal-emulator", "-e"};
        argv.push_back(Globals.editorPath);
        for (std::string &w : SplitWords(params))
            argv.push_back(w);
        return argv;
    }
    const char *ed = getenv("VISUAL");
    if (!ed || !*ed)
        ed = getenv("EDITOR");
    if (ed && *ed) {
        argv = {"x-terminal-emulator", "-e"};
        for (std::string &w : SplitWords(ed))
            argv.push_back(w);
    } else {
        argv = {"gedit", "--wait", "--new-window"};
    }
    argv.push_back(path);
    return argv;
}

/* Runs the program and waits for it to end; the start's return code (0 when it ran). */
static APIRET RunAndWait(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    RESULTCODES result;
    return DosExecProgram(EXEC_SYNC, argv.data(), &result);
}

void ExternalEditorThread(void *record)
{
    PostWindowData *w = static_cast<PostWindowData *>(record);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);

    const char *dir = StoreDirectory(Globals.postQueueDir);
    char full[PATH_MAX];
    if (!realpath(dir, full) || strlen(full) > 255) {
        ShowErrorBox("Error: Unable to locate the directory \"%s\" (%d)", dir, errno);
    } else {
        CHAR params[1024];
        ExpandEditorParameters(params, sizeof params, Globals.editorParams[0] ? Globals.editorParams : "%p", full,
                               w->editorFileName);
        std::vector<std::string> args = EditorCommand(params, w->editorPath);
        LogOut(LOG_INFO, "[POSTWND] Starting the external editor \"%s\"", args[0].c_str());
        if (APIRET rc = RunAndWait(args))
            ShowErrorBox("An error occured while trying to execute \"%s\" (rc=%x)", args[0].c_str(), (unsigned)rc);
    }
    LoadEditorFile(w->body, w->editorPath);
    remove(w->editorPath);
    WinSendMsg(w->body, MLM_SETREADONLY, MPFROMLONG(FALSE), 0);
    __atomic_store_n(&w->editorRunning, 0, __ATOMIC_RELEASE);
    WinSetFocus(HWND_DESKTOP, w->body);

    if (hmq)
        WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

int StartExternalEditor(PostWindowData *w)
{
    return StartThread(EDITOR_THREAD_STACK, ExternalEditorThread, w) != (TID)-1;
}
