// Codec fuzz targets start from the program's default settings in code page 850, with no group
// known to the store (the defaults of every group apply).
#ifndef TESTS_FUZZ_CODECSETUP_H
#define TESTS_FUZZ_CODECSETUP_H

#include "mime/codecgroup.h"
#include "mime/decoders.h"
#include "mime/mime.h"
#include "profile/settings.h"

namespace fuzz {

inline int NoGroup(const char *, CodecGroupFields *) { return 0; }

inline void CodecSetUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    BuildDefaultGlobalSettings(&Globals);
    Globals.codePage = 850;
    SetCodecGroupLookup(NoGroup);
    InitBase64Table();
}

} // namespace fuzz

#endif
