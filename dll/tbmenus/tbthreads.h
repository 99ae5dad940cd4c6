/* The toolbar's outside programs and new bitmap files: blank bitmap files for the General page's
 * "~Create...", the bitmap editor run on a button's bitmap file (the page reloads the picture
 * when the editor ends), and the programs of "ExecuteProgram" buttons. Programs always get an
 * argument vector (posix_spawn through DosExecProgram); no shell ever sees a command line. */
#ifndef QUILLET_TBTHREADS_H
#define QUILLET_TBTHREADS_H

#include <string>
#include <vector>

#include <pm/win.h>

/* Sent to the General page by the editor thread when the editor ended; mp1 = file name. */
#define TBMP_BITMAPFILEREADY 0x2001

/* The General page's four bitmap buttons, disabled while the editor runs. */
#define TBID_BUILTIN 3164
#define TBID_LOADFILE 3111
#define TBID_CREATE 3149
#define TBID_EDIT 3150

/* Largest side of a blank bitmap (pixels). */
#define TB_BLANK_MAX_SIDE 1024

namespace tbm {

/* Writes a blank 16-colour bitmap file; TRUE only when the whole file was written. A side of 0
 * or above TB_BLANK_MAX_SIDE is refused. A file left half-written is removed. */
BOOL WriteBlankBitmap(const char *fileName, ULONG width, ULONG height);

/* The bitmap editor: the program set here, else the first image editor found on PATH, else
 * the desktop opener. */
void SetBitmapEditor(const char *program);
std::string BitmapEditor();

/* Starts the editor thread on the file for the General page `page`, or shows why not
 * ("No bitmap file name specified.", "Unable to start ICONEDIT.EXE program."). */
BOOL StartIconEdit(HWND page, const char *fileName);

/* "~Create..." once the name and size are known. When a file of that name is found where
 * button bitmaps are looked for (the name itself, then each directory of the blank-separated
 * bitmapPath), the user is asked before it is replaced; on No nothing happens (FALSE). Then
 * writes the blank bitmap to the name as entered and starts the editor on its full path. When
 * the file cannot be written, says so and starts nothing. */
BOOL CreateBitmapAndEdit(HWND page, const char *fileName, ULONG width, ULONG height,
                         const char *bitmapPath = nullptr);

/* An "ExecuteProgram" button's parameters as an argument vector: split at blanks and tabs,
 * double quotes keep blanks inside one argument. With a terminal emulator the program runs
 * inside it ("-e" followed by the vector). Empty when there is no program. */
std::vector<std::string> ExecuteProgramArgv(const char *parameters, const std::string &terminal);
/* The desktop's terminal emulator ("x-terminal-emulator" on PATH while a display is set and the
 * program is not headless), or "". */
std::string FindTerminalEmulator();
/* Runs the parameters' program on a thread of its own; nothing is reported. */
BOOL StartExecuteProgram(const char *parameters);

}  // namespace tbm

#endif
