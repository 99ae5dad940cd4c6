/* The status-text tap of artwnd_fakes.h. It is linked with
 * -Wl,--wrap=SetArticleStatusText: the callers outside the group window's own source reach it,
 * and it hands every text on to the real function. */
#include "support/artwnd_fakes.h"

#include <pm/win.h>

ArtWndFakes &ArtFakes()
{
    static ArtWndFakes fakes;
    return fakes;
}

void ResetArtWndFakes()
{
    ArtWndFakes &f = ArtFakes();
    std::lock_guard<std::mutex> g(f.lock);
    f.statusTexts.clear();
}

extern "C" {

void __real_SetArticleStatusText(HWND hwndClient, const char *text);

void __wrap_SetArticleStatusText(HWND hwndClient, const char *text)
{
    {
        std::lock_guard<std::mutex> g(ArtFakes().lock);
        ArtFakes().statusTexts.push_back(text ? text : "");
    }
    __real_SetArticleStatusText(hwndClient, text);
}

}
