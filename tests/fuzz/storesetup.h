// Store fuzz targets: each input meets a fresh news store in the sandbox (its directories, the
// program's default settings, quick open retries, boxes answered at once) and leaves nothing
// behind; the sandbox is checked for files written outside it.
#ifndef TESTS_FUZZ_STORESETUP_H
#define TESTS_FUZZ_STORESETUP_H

#include <cstring>

#include "dblock/groupindex.h"
#include "dblock/lockdata.h"
#include "dblock/storefiles.h"
#include "dynalloc/dynalloc.h"
#include "fuzzsupport.h"
#include "msgbox/msgbox.h"
#include "postq/postqueue.h"
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace fuzz {

inline ULONG AnswerBox(PCSZ, PCSZ, ULONG) { return MBID_OK; }

class Store {
public:
    Store()
    {
        static bool pool = false;
        if (!pool) {
            InitDynAlloc();
            pool = true;
        }
        Sandbox::Get().Empty();
        BuildDefaultGlobalSettings(&Globals);
        std::strcpy(Globals.articlesDir, "ARTICLES");
        std::strcpy(Globals.headersDir, "HEADERS");
        std::strcpy(Globals.postQueueDir, "POSTQ");
        std::strcpy(Globals.decodeDir, "DECODED");
        CreateStoreDirectories();
        SetBoxHook(AnswerBox);
        StoreOpenRetryDelay = 0;
        ResetPostQueue();
        InitDBLock();
    }
    ~Store()
    {
        DeInitDBLock();
        ResetPostQueue();
        Sandbox::Get().Check();
        Sandbox::Get().Empty();
    }
};

} // namespace fuzz

#endif
