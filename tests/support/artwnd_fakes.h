/* What the article jobs' tests see of the group window: the status texts the window was given, in
 * order (a tap on the real SetArticleStatusText, which still shows each text; the real status box
 * keeps only the last). The record is guarded: jobs run on their own threads. */
#ifndef TESTS_SUPPORT_ARTWND_FAKES_H
#define TESTS_SUPPORT_ARTWND_FAKES_H

#include <pm/os2def.h>

#include <mutex>
#include <string>
#include <vector>

struct ArtWndFakes {
    std::mutex lock;
    std::vector<std::string> statusTexts;

    std::vector<std::string> Status()
    {
        std::lock_guard<std::mutex> g(lock);
        return statusTexts;
    }
};

ArtWndFakes &ArtFakes();
/* Back to nothing recorded. */
void ResetArtWndFakes();

#endif
