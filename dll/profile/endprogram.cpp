/* Ending the process from inside the library. The fonts and drawing caches are released first,
 * as the host does on its own way out, so that nothing the window system filled is left behind
 * and the exit status is the one given. */
#include "profile/endprogram.h"

#include <pm/gpi.h>

#include <cstdlib>

extern "C" void EndProgram(int status)
{
    GpiReleaseStaticCaches();
    std::exit(status);
}
