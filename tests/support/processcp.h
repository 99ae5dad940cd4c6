// A test's process code page: set for the life of the object, and back to what it was afterwards
// (a fixture member sets it before the fixture's SetUp and restores it after its TearDown).
#ifndef TESTS_SUPPORT_PROCESSCP_H
#define TESTS_SUPPORT_PROCESSCP_H

#include <pm/kernel.h>

class ScopedProcessCodePage {
  public:
    explicit ScopedProcessCodePage(ULONG cp) {
        ULONG got = 0;
        DosQueryCp(sizeof saved_, &saved_, &got);
        DosSetProcessCp(cp);
    }
    ~ScopedProcessCodePage() { DosSetProcessCp(saved_); }
    ScopedProcessCodePage(const ScopedProcessCodePage &) = delete;
    ScopedProcessCodePage &operator=(const ScopedProcessCodePage &) = delete;

  private:
    ULONG saved_ = 0;
};

#endif
