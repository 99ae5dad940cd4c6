// The end of drawing in a process: cairo and fontconfig keep caches for the life of the process;
// a program that wants a clean exit (and the leak checker a clean report) lets them go last.
#include <pm/gpi.h>

#include "gpiint.h"

extern "C" void GpiReleaseStaticCaches(void) { pmgpi::ReleaseStaticCaches(); }
