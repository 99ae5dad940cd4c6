/* Recording fakes of the group window as the store sees it (one open window, StoreFake.window):
 * linked only into the suites that test the store and its users without a real group window. */
#include "support/store_fakes.h"

#include <pm/win.h>
#include "dblock/lockdata.h"

#include <cstring>

static bool IsFakeWindowOf(const char *key)
{
    return StoreFake.window && std::strcmp(StoreFake.windowKey, key) == 0;
}

extern "C" HWND FindArticleWindow(const char *key)
{
    return IsFakeWindowOf(key) ? StoreFake.window : NULLHANDLE;
}

extern "C" ULONG QueryArticleWindowFrames(HWND *frames, ULONG max)
{
    if (!StoreFake.window || max == 0)
        return 0;
    HWND frame = WinQueryWindow(StoreFake.window, QW_PARENT);
    frames[0] = frame && frame != HWND_DESKTOP ? frame : StoreFake.window;
    return 1;
}

extern "C" GroupInfo *ArticleWindowGroupInfo(HWND client)
{
    return client && client == StoreFake.window ? StoreFake.windowInfo : nullptr;
}

extern "C" void CloseArticleWindowAndWait(const char *key)
{
    if (IsFakeWindowOf(key)) {
        StoreFake.window = NULLHANDLE;
        StoreFake.windowCloses++;
    }
}

extern "C" void ReloadArticleBitmaps(void) { StoreFake.bitmapReloads++; }

