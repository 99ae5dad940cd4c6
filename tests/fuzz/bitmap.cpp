// Fuzz target: OS/2 bitmap files (bitmaps, icons, pointers, colour icons and pointers, bitmap
// arrays, version 1 and 2 headers) through the file parser for two screens, and through the
// window system's loaders that turn them into bitmaps and pointers, which are then destroyed.
#include <pm/gpi.h>
#include <pm/win.h>

#include "fuzzsupport.h"
#include "platform/gpi/bmpfile.h"
#include "platform/gpi/gpiimpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (pmbmp::Display disp : {pmbmp::Display{640, 480, 16}, pmbmp::Display{1024, 768, 16777216}}) {
        pmbmp::FileImage fi;
        if (pmbmp::Parse(data, size, disp, fi) != BMF_OK)
            continue;
        const pmbmp::Image &img = fi.hasColor ? fi.color : fi.bitmap;
        if (img.pixels.size() != size_t(img.cx) * size_t(img.cy))
            __builtin_trap();
    }
    LONG rc = 0;
    HBITMAP hbm = pmgpi::BitmapFromFileData(data, size, &rc);
    if (hbm)
        GpiDeleteBitmap(hbm);
    HPOINTER hptr = pmgpi::PointerFromFileData(data, size, &rc);
    if (hptr)
        WinDestroyPointer(hptr);
    return 0;
}
