// Exception-handler registration. Callers register and remove handlers as they did on OS/2;
// the chain is kept per thread (and shown in the TIB), but Linux never calls the handlers:
// faults arrive as signals and end the process as they would without a handler.
#include <pm/kernel.h>

#include "kstate.h"

namespace pmkern {
namespace {
thread_local PEXCEPTIONREGISTRATIONRECORD t_chain = nullptr;
}  // namespace

PVOID ExceptionChainHead() { return t_chain; }

}  // namespace pmkern

using pmkern::t_chain;

extern "C" APIRET DosSetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD preg) {
    if (!preg) return ERROR_INVALID_PARAMETER;
    preg->prev_structure = t_chain;
    t_chain = preg;
    return NO_ERROR;
}

// Removes preg from the calling thread's chain; handlers registered after it go with it, as
// when a function returns past its frame without removing its own.
extern "C" APIRET DosUnsetExceptionHandler(PEXCEPTIONREGISTRATIONRECORD preg) {
    if (!preg) return ERROR_INVALID_PARAMETER;
    for (PEXCEPTIONREGISTRATIONRECORD r = t_chain; r; r = r->prev_structure) {
        if (r == preg) {
            t_chain = preg->prev_structure;
            return NO_ERROR;
        }
    }
    return ERROR_INVALID_PARAMETER;
}
