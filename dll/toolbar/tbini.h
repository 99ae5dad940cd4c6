/* The style record stored beside each of the program's toolbars in TOOLBAR.INI. */
#ifndef QUILLET_TBINI_H
#define QUILLET_TBINI_H

#include <array>
#include <string>

#include <pm/os2def.h>

namespace tbar {

constexpr size_t kToolbarIniDataSize = 128;
constexpr size_t kToolbarIniFontSize = 32;

struct ToolbarIniData {
    ULONG style = 0;
    ULONG cellWidth = 0;
    ULONG cellHeight = 0;
    ULONG backgroundColor = 0;
    ULONG itemBackgroundColor = 0;
    std::string font;  /* at most 31 characters are stored; a longer font is stored empty */
    ULONG templateSize = 0;
    ULONG bubbleDelay = 0;
    ULONG bubbleReadTime = 0;
};

/* The 128 bytes as stored (little-endian, reserved bytes zero). */
std::array<BYTE, kToolbarIniDataSize> PackToolbarIniData(const ToolbarIniData &d);
/* Reads a stored record; false unless exactly 128 bytes. A font field without its terminator
 * reads as empty. */
bool UnpackToolbarIniData(const BYTE *bytes, size_t size, ToolbarIniData &out);

}  // namespace tbar

#endif
