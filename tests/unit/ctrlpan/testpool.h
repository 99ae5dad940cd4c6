/* The memory pool of the control panel's suites: set up once per program, whichever fixture runs
 * first (the window's and the trees' fixtures share one program). */
#ifndef TESTS_UNIT_CTRLPAN_TESTPOOL_H
#define TESTS_UNIT_CTRLPAN_TESTPOOL_H

#include "dynalloc/dynalloc.h"

inline void EnsureCtrlpanPool()
{
    static bool pool = false;
    if (!pool) {
        InitDynAlloc();
        pool = true;
    }
}

#endif
