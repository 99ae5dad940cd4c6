// mkbitmaps: writes the tree control's and field bar's pictures as OS/2 bitmap and pointer
// files into res/bitmaps (expand boxes, sort marks, the seven drag pointers, the column-sizing
// pointer), the custom controls' (the text viewer's link hand, the status panel's lamps), the
// post window's add and remove buttons, the group window's row marks and the control
// panel's Servers pane pictures and icon, from the pictures
// below, with the platform's own bitmap-file writer. The files are committed; run it again after
// changing a picture:
//
//   c++ -std=c++20 -I platform/include -I platform/gpi tools/mkbitmaps.cpp platform/gpi/bmpfile.cpp
//       -o /tmp/mkbitmaps && /tmp/mkbitmaps res/bitmaps
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile.h"

namespace {

// ---- Pictures, top row first ---------------------------------------------------------------

const char *const kCollapsed[12] = {
    "###########.", "#.........##", "#.........##", "#....#....##", "#....#....##", "#..#####..##",
    "#....#....##", "#....#....##", "#.........##", "#.........##", "############", ".###########",
};
const char *const kExpanded[12] = {
    "###########.", "############", "##.........#", "##.........#", "##.........#", "##.........#",
    "##..#####..#", "##.........#", "##.........#", "##.........#", "##.........#", ".###########",
};
// The post window's add and remove buttons.
const char *const kAdd[12] = {
    "............", ".....##.....", ".....##.....", ".....##.....", ".....##.....", ".##########.",
    ".##########.", ".....##.....", ".....##.....", ".....##.....", ".....##.....", "............",
};
const char *const kRemove[12] = {
    "............", "............", "............", "............", "............", ".##########.",
    ".##########.", "............", "............", "............", "............", "............",
};
const char *const kSortUp[10] = {
    "..........", "....##....", "....##....", "...####...", "...####...",
    "..######..", "..######..", ".########.", ".########.", "##########",
};
const char *const kSortDown[10] = {
    "##########", ".########.", ".########.", "..######..", "..######..",
    "...####...", "...####...", "....##....", "....##....", "..........",
};

// Pointers, drawn at 16 x 16 and shown at 32 x 32. '.' is transparent.
const char *const kBook[16] = {
    "................", "..kkkkkkkkkkk...", "..krrrrrrrrrkk..", "..krrrrrrrrrkwk.",
    "..krkkkkkkrrkwk.", "..krkyyyykrrkwk.", "..krkkkkkkrrkwk.", "..krrrrrrrrrkwk.",
    "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.", "..krrrrrrrrrkwk.",
    "..krrrrrrrrrkkk.", "..kkkkkkkkkkkk..", "................", "................",
};
const char *const kLocalGroup[16] = {
    "................", "................", ".kkkkk..........", "kyyyyyk.........",
    "kyyyyyykkkkkkkk.", "kyyyyyyyyyyyyyyk", "kykkkkkkkkkkkkyk", "kykwwwwwwwwwwkyk",
    "kykwkkkkkkkwwkyk", "kykwwwwwwwwwwkyk", "kykwkkkkkkwwwkyk", "kykwwwwwwwwwwkyk",
    "kyyyyyyyyyyyyyyk", ".kkkkkkkkkkkkkk.", "................", "................",
};
const char *const kGroup[16] = {
    "................", "..kkkkkkkkkkkk..", ".kccccccccccccck", ".kcwwwwwwwwwwcck",
    ".kcckkkkkkkkccck", ".kccccccccccccck", ".kcckkkkkkccccck", ".kccccccccccccck",
    ".kcckkkkkkkkkcck", ".kccccccccccccck", "..kkkkccckkkkkk.", ".....kcck.......",
    "....kcck........", "...kck..........", "...kk...........", "................",
};
const char *const kArticle[16] = {
    "................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwkkkkwwkwk...",
    "..kwwwwwwwkkkk..", "..kwkkkkkkwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkwwk..",
    "..kwwwwwwwwwwk..", "..kwkkkkkkwwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkwwk..",
    "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................", "................",
};
const char *const kArticles[16] = {
    "................", ".....kkkkkkkkk..", ".....kwwwwwwwk..", "..kkkkkkkkkwwk..",
    "..kwwwwwwwkwwk..", "..kwkkkkkwkwwk..", "..kwwwwwwwkwwk..", "..kwkkkkkwkwwk..",
    "..kwwwwwwwkwwk..", "..kwkkkkkwkkkk..", "..kwwwwwwwk.....", "..kwkkkkkwk.....",
    "..kwwwwwwwk.....", "..kkkkkkkkk.....", "................", "................",
};
const char *const kServer[16] = {
    "................", "....kkkkkkkk....", "....kggggggk....", "....kgkkkkgk....",
    "....kggggggk....", "....kgkkkkgk....", "....kggggggk....", "....kgGGgggk....",
    "....kggggggk....", "....kggggggk....", "....kgddddgk....", "....kggggggk....",
    "....kkkkkkkk....", "...kkkkkkkkkk...", "................", "................",
};
const char *const kTask[16] = {
    "................", ".....kkkkkk.....", "...kkwwwwwwkk...", "..kwwwwkwwwwwk..",
    "..kwwwwkwwwwwk..", ".kwwwwwkwwwwwwk.", ".kwwwwwkwwwwwwk.", ".kwwwwwkkkkkwwk.",
    ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", "..kwwwwwwwwwwk..", "..kwwwwwwwwwwk..",
    "...kkwwwwwwkk...", ".....kkkkkk.....", "................", "................",
};
// Column sizing: a double bar with arrows to both sides (hot spot in the middle).
const char *const kSize[16] = {
    "................", "......k..k......", "......k..k......", "......k..k......",
    "....k.k..k.k....", "...kk.k..k.kk...", "..kkkkk..kkkkk..", ".kkkkkk..kkkkkk.",
    "..kkkkk..kkkkk..", "...kk.k..k.kk...", "....k.k..k.k....", "......k..k......",
    "......k..k......", "......k..k......", "................", "................",
};

// The text viewer's pointer over links: a hand pointing up, the fingertip its hot spot.
const char *const kHand[16] = {
    "......kk........", ".....kwwk.......", ".....kwwk.......", ".....kwwk.......",
    ".....kwwkkk.....", ".....kwwkwwkkk..", ".....kwwkwwkwwk.", "..kk.kwwwwwwwwwk",
    ".kwwkkwwwwwwwwwk", ".kwwwkwwwwwwwwwk", "..kwwwwwwwwwwwwk", "...kwwwwwwwwwwk.",
    "....kwwwwwwwwwk.", ".....kwwwwwwwk..", ".....kwwwwwwwk..", ".....kkkkkkkkk..",
};

uint32_t Rgb(char c) {
    switch (c) {
    case 'k': return 0x000000;
    case 'w': return 0xFFFFFF;
    case 'r': return 0xB22222;
    case 'y': return 0xF0C040;
    case 'c': return 0x3C7DC4;
    case 'g': return 0xC0C0C0;
    case 'd': return 0x606060;
    case 'G': return 0x20A020;
    default: return 0xFFFFFF;
    }
}

bool Ink(char c) { return c != '.' && c != ' '; }

// A one-bit bitmap of a picture: ink is palette entry 1, drawn in the foreground colour.
pmbmp::Image Mono(const char *const *rows, int cx, int cy) {
    pmbmp::Image img;
    img.cx = cx;
    img.cy = cy;
    img.bitCount = 1;
    img.palette = {0x000000, 0xFFFFFF};
    img.pixels.assign(size_t(cx) * cy, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (Ink(rows[cy - 1 - y][x])) img.pixels[size_t(y) * cx + x] = 0xFFFFFF;
    return img;
}

// A pointer from a 16 x 16 picture shown twice as large: the AND mask (upper half of the mask
// pair) keeps the screen where the picture is blank, the XOR mask stays 0, and the colour image
// holds the picture. Monochrome pointers have no colour image: their ink shows black.
std::vector<uint8_t> Pointer(const char *const *rows, int xHot, int yHot, bool colour, const char *type = nullptr) {
    const int n = 16, s = 2, cx = n * s, cy = n * s;
    pmbmp::Image mask, rgb;
    mask.cx = cx;
    mask.cy = cy * 2;
    mask.bitCount = 1;
    mask.palette = {0x000000, 0xFFFFFF};
    mask.pixels.assign(size_t(cx) * cy * 2, 0);
    rgb.cx = cx;
    rgb.cy = cy;
    rgb.bitCount = 24;
    rgb.pixels.assign(size_t(cx) * cy, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            char c = rows[n - 1 - y / s][x / s];
            if (!Ink(c)) mask.pixels[size_t(y + cy) * cx + x] = 0xFFFFFF;
            else rgb.pixels[size_t(y) * cx + x] = Rgb(c);
        }
    if (!type) type = colour ? "CP" : "PT";
    return pmbmp::WritePointer(type, mask, colour ? &rgb : nullptr, 2, xHot, yHot);
}

// The status panel's lamps, 20 x 20: the mask is a black disc on white (ANDed onto the field),
// a lamp a shaded disc of its colour on black (ORed on top).
bool InDisc(int x, int y) {
    double dx = x - 9.5, dy = y - 9.5;
    return dx * dx + dy * dy <= 8.6 * 8.6;
}

pmbmp::Image LampMask() {
    pmbmp::Image img;
    img.cx = img.cy = 20;
    img.bitCount = 1;
    img.palette = {0x000000, 0xFFFFFF};
    img.pixels.assign(400, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) img.pixels[size_t(y) * 20 + x] = InDisc(x, y) ? 0x000000 : 0xFFFFFF;
    return img;
}

// A 24-bit picture: ink in one colour on the button face's pale grey.
pmbmp::Image Colour(const char *const *rows, int cx, int cy, uint32_t ink) {
    pmbmp::Image img;
    img.cx = cx;
    img.cy = cy;
    img.bitCount = 24;
    img.pixels.assign(size_t(cx) * cy, 0xCCCCCC);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            if (Ink(rows[cy - 1 - y][x])) img.pixels[size_t(y) * cx + x] = ink;
    return img;
}

pmbmp::Image Lamp(uint32_t colour) {
    pmbmp::Image img;
    img.cx = img.cy = 20;
    img.bitCount = 24;
    img.pixels.assign(400, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            if (!InDisc(x, y)) continue;
            // Lighter towards the upper left (y grows upwards), darker at the rim.
            double dx = x - 7.0, dy = y - 12.0;
            double light = 1.25 - std::sqrt(dx * dx + dy * dy) / 14.0;
            if (light < 0.55) light = 0.55;
            uint32_t out = 0;
            for (int sh : {0, 8, 16}) {
                double v = ((colour >> sh) & 255) * light;
                if (v > 255) v = 255;
                out |= uint32_t(v) << sh;
            }
            double rx = x - 9.5, ry = y - 9.5;
            if (rx * rx + ry * ry > 7.6 * 7.6) out = (out >> 1) & 0x7F7F7F;
            img.pixels[size_t(y) * 20 + x] = out;
        }
    return img;
}


// The group window's 20 x 12 row marks (a colour image, black where blank, and its mask, white
// where blank): a stored body, gone from the server, queued, three frames of a running retrieval
// in two sets, deleted, a thread holding new articles, and kept.
const char *const kArtBody[12] = {
    "....kkkkkkk.........", "....kwwwwwkk........", "....kwkkkwkwk.......", "....kwwwwwkkkk......",
    "....kwkkkkkwwk......", "....kwwwwwwwwk......", "....kwkkkkkkwk......", "....kwwwwwwwwk......",
    "....kwkkkkkwwk......", "....kwwwwwwwwk......", "....kkkkkkkkkk......", "....................",
};
const char *const kArtGone[12] = {
    "....................", "....rr......rr......", ".....rr....rr.......", "......rr..rr........",
    ".......rrrr.........", "........rr..........", ".......rrrr.........", "......rr..rr........",
    ".....rr....rr.......", "....rr......rr......", "....................", "....................",
};
const char *const kArtQueued[12] = {
    "....kkkkkkkkk.......", ".....kyyyyyk........", ".....kyyyyyk........", "......kyyyk.........",
    ".......kyk..........", "........k...........", ".......kwk..........", "......kwwwk.........",
    ".....kwwywwk........", ".....kwyyywk........", "....kkkkkkkkk.......", "....................",
};
const char *const kArtRun0[12] = {
    "........GG..........", "........GG..........", "........GG..........", "........GG..........",
    "....................", "....................", "....................", "....................",
    "....................", "....................", "....kkkkkkkkkk......", "....................",
};
const char *const kArtRun1[12] = {
    "....................", "....................", "........GG..........", "........GG..........",
    "........GG..........", ".....GGGGGGGG.......", "......GGGGGG........", ".......GGGG.........",
    "........GG..........", "....................", "....kkkkkkkkkk......", "....................",
};
const char *const kArtRun2[12] = {
    "....................", "....................", "....................", "....................",
    "....................", "........GG..........", "........GG..........", ".....GGGGGGGG.......",
    "......GGGGGG........", ".......GGGG.........", "....kkkkkkkkkk......", "....................",
};
const char *const kArtAlt0[12] = {
    "....................", "........cc..........", "........cc..........", "....................",
    "....d..........d....", "....d..........d....", "....................", "........dd..........",
    "........dd..........", "....................", "....................", "....................",
};
const char *const kArtAlt1[12] = {
    "....................", "........dd..........", "........dd..........", "....................",
    "....d..........c....", "....d..........c....", "....................", "........dd..........",
    "........dd..........", "....................", "....................", "....................",
};
const char *const kArtAlt2[12] = {
    "....................", "........dd..........", "........dd..........", "....................",
    "....d..........d....", "....d..........d....", "....................", "........cc..........",
    "........cc..........", "....................", "....................", "....................",
};
const char *const kArtDeleted[12] = {
    ".....kkkkkkkk.......", "....kddddddddk......", ".....kkkkkkkk.......", ".....kgdgdgdgk......",
    ".....kgdgdgdgk......", ".....kgdgdgdgk......", ".....kgdgdgdgk......", ".....kgdgdgdgk......",
    ".....kgdgdgdgk......", ".....kgdgdgdgk......", "......kkkkkkk.......", "....................",
};
const char *const kArtThreadNew[12] = {
    "....................", ".........y..........", ".........y..........", "....y...yyy...y.....",
    ".....yyyyyyyyy......", "......yyyyyyy.......", "......yyyyyyy.......", ".....yyy...yyy......",
    "....yy.......yy.....", "....................", "....................", "....................",
};
const char *const kArtKept[12] = {
    "......kkkkk.........", ".....kk...kk........", ".....k.....k........", ".....k.....k........",
    "....kkkkkkkkk.......", "....kyyyyyyyk.......", "....kyyykyyyk.......", "....kyyykyyyk.......",
    "....kyyyyyyyk.......", "....kkkkkkkkk.......", "....................", "....................",
};

// The masks of the running frames cover every frame of their set.
const char *const kArtRunMask[12] = {
    "........kk..........", "........kk..........", "........kk..........", "........kk..........", "........kk..........", ".....kkkkkkkk.......", "......kkkkkk........", ".....kkkkkkkk.......", "......kkkkkk........", ".......kkkk.........", "....kkkkkkkkkk......", "....................",
};
const char *const kArtAltMask[12] = {
    "....................", "........kk..........", "........kk..........", "....................", "....k..........k....", "....k..........k....", "....................", "........kk..........", "........kk..........", "....................", "....................", "....................",
};

// The control panel's group trees, 20 x 12 like the row marks: a group (a folded news page), a
// user's own local group (a folder), a book, and the mark of a group holding new articles.
const char *const kGroupIcon[12] = {
    "....kkkkkkkkkk......", "....kwwwwwwwwkk.....", "....kwccccwwwkwk....", "....kwwwwwwwwkkkk...",
    "....kwcccwcccwwwk...", "....kwwwwwwwwwwwk...", "....kwcccwcccwwwk...", "....kwwwwwwwwwwwk...",
    "....kwcccwcccwwwk...", "....kwwwwwwwwwwwk...", "....kkkkkkkkkkkkk...", "....................",
};
const char *const kUserGroupIcon[12] = {
    "....kkkkk...........", "...kyyyyyk..........", "...kyyyyykkkkkkkk...", "...kyyyyyyyyyyyyk...",
    "...kkkkkkkkkkkkkk...", "...kyyyyyyyyyyyyk...", "...kyyyyGGyyyyyyk...", "...kyyyGGGGyyyyyk...",
    "...kyyyyGGyyyyyyk...", "...kyyyyyyyyyyyyk...", "...kkkkkkkkkkkkkk...", "....................",
};
const char *const kBookIcon[12] = {
    "....kkkkkkkkkkk.....", "...krrrrrrrrrrkk....", "...krrryyyyyrrkwk...", "...krrrrrrrrrrkwk...",
    "...krrryyyyyrrkwk...", "...krrrrrrrrrrkwk...", "...krrrrrrrrrrkwk...", "...krrrrrrrrrrkwk...",
    "...krrrrrrrrrrkwk...", "...kkkkkkkkkkkkwk...", "....kwwwwwwwwwwwk...", ".....kkkkkkkkkkkk...",
};
const char *const kGroupNew[12] = {
    "....................", "........kk..........", ".......kGGk.........", "...kk..kGGk..kk.....",
    "...kGkkkGGkkkGk.....", "....kGGGGGGGGk......", ".....kGGGGGGk.......", "....kGGGkkGGGk......",
    "...kGGk....kGGk.....", "...kkk......kkk.....", "....................", "....................",
};

// The colour image of a row mark (black where blank).
pmbmp::Image MarkColour(const char *const *rows) {
    pmbmp::Image img;
    img.cx = 20;
    img.cy = 12;
    img.bitCount = 24;
    img.pixels.assign(240, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            char c = rows[11 - y][x];
            if (Ink(c)) img.pixels[size_t(y) * 20 + x] = c == 'k' ? 0x000000 : Rgb(c);
        }
    return img;
}

// Its mask: white where the row shows through, black under the picture.
pmbmp::Image MarkMask(const char *const *rows) {
    pmbmp::Image img;
    img.cx = 20;
    img.cy = 12;
    img.bitCount = 1;
    img.palette = {0x000000, 0xFFFFFF};
    img.pixels.assign(240, 0xFFFFFF);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            if (Ink(rows[11 - y][x])) img.pixels[size_t(y) * 20 + x] = 0x000000;
    return img;
}

// The control panel's Servers pane rows, drawn in the first 16 of 20 x 12 pels (the room a
// tree row gives its icon): a server box with a green lamp (online) or a red one (offline); one
// mask covers both.
const char *const kSrvOnline[12] = {
    ".kkkkkkk............",
    ".kgggggk............",
    ".kgkkkgk............",
    ".kgggggk..kkk.......",
    ".kgkkkgk.kGGGk......",
    ".kgggggkkGGGGGk.....",
    ".kgggggkkGGGGGk.....",
    ".kgggggk.kGGGk......",
    ".kgggggk..kkk.......",
    ".kkkkkkk............",
    "kkkkkkkkk...........",
    "....................",
};
const char *const kSrvOffline[12] = {
    ".kkkkkkk............",
    ".kdddddk............",
    ".kdkkkdk............",
    ".kdddddk..kkk.......",
    ".kdkkkdk.krrrk......",
    ".kdddddkkrrrrrk.....",
    ".kdddddkkrrrrrk.....",
    ".kdddddk.krrrk......",
    ".kdddddk..kkk.......",
    ".kkkkkkk............",
    "kkkkkkkkk...........",
    "....................",
};
// The control panel's icon (16 x 16, shown at 32 x 32): a news page with a quill.
const char *const kPanelIcon[16] = {
    "............kk..", "...........kyk..", "..kkkkkkkkkyyk..", "..kwwwwwwwkyk...",
    "..kwkkkkkwkyk...", "..kwwwwwwkyk....", "..kwkkkkwkyk....", "..kwwwwwwkk.....",
    "..kwkkkkkkwk....", "..kwwwwwwwwk....", "..kwkkkkkkwk....", "..kwwwwwwwwk....",
    "..kwkkkkkkwk....", "..kwwwwwwwwk....", "..kkkkkkkkkk....", "................",
};

bool Save(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkbitmaps <directory>\n");
        return 2;
    }
    std::string dir = argv[1];
    struct File {
        const char *name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"treeplus.bmp", pmbmp::WriteBitmap(Mono(kCollapsed, 12, 12), 2)},
        {"treeminus.bmp", pmbmp::WriteBitmap(Mono(kExpanded, 12, 12), 2)},
        {"postadd.bmp", pmbmp::WriteBitmap(Colour(kAdd, 12, 12, 0x107010), 2)},
        {"postremove.bmp", pmbmp::WriteBitmap(Colour(kRemove, 12, 12, 0xB01010), 2)},
        {"sortup.bmp", pmbmp::WriteBitmap(Mono(kSortUp, 10, 10), 2)},
        {"sortdown.bmp", pmbmp::WriteBitmap(Mono(kSortDown, 10, 10), 2)},
        {"dragbook.ptr", Pointer(kBook, 4, 28, true)},
        {"draglocal.ptr", Pointer(kLocalGroup, 4, 28, true)},
        {"draggroup.ptr", Pointer(kGroup, 4, 28, true)},
        {"dragarticle.ptr", Pointer(kArticle, 4, 28, true)},
        {"dragserver.ptr", Pointer(kServer, 8, 28, true)},
        {"dragarticles.ptr", Pointer(kArticles, 4, 28, true)},
        {"dragtask.ptr", Pointer(kTask, 16, 16, true)},
        {"colsize.ptr", Pointer(kSize, 16, 16, false)},
        {"linkhand.ptr", Pointer(kHand, 13, 31, true)},
        {"lampmask.bmp", pmbmp::WriteBitmap(LampMask(), 2)},
        {"lampred.bmp", pmbmp::WriteBitmap(Lamp(0xE02020), 2)},
        {"lampcyan.bmp", pmbmp::WriteBitmap(Lamp(0x008B8B), 2)},
        {"lampgreen.bmp", pmbmp::WriteBitmap(Lamp(0x20C020), 2)},
        {"artbody.bmp", pmbmp::WriteBitmap(MarkColour(kArtBody), 2)},
        {"artbodym.bmp", pmbmp::WriteBitmap(MarkMask(kArtBody), 2)},
        {"artgone.bmp", pmbmp::WriteBitmap(MarkColour(kArtGone), 2)},
        {"artgonem.bmp", pmbmp::WriteBitmap(MarkMask(kArtGone), 2)},
        {"artqueued.bmp", pmbmp::WriteBitmap(MarkColour(kArtQueued), 2)},
        {"artqueuedm.bmp", pmbmp::WriteBitmap(MarkMask(kArtQueued), 2)},
        {"artrun0.bmp", pmbmp::WriteBitmap(MarkColour(kArtRun0), 2)},
        {"artrun1.bmp", pmbmp::WriteBitmap(MarkColour(kArtRun1), 2)},
        {"artrun2.bmp", pmbmp::WriteBitmap(MarkColour(kArtRun2), 2)},
        {"artrunm.bmp", pmbmp::WriteBitmap(MarkMask(kArtRunMask), 2)},
        {"artalt0.bmp", pmbmp::WriteBitmap(MarkColour(kArtAlt0), 2)},
        {"artalt1.bmp", pmbmp::WriteBitmap(MarkColour(kArtAlt1), 2)},
        {"artalt2.bmp", pmbmp::WriteBitmap(MarkColour(kArtAlt2), 2)},
        {"artaltm.bmp", pmbmp::WriteBitmap(MarkMask(kArtAltMask), 2)},
        {"artdeleted.bmp", pmbmp::WriteBitmap(MarkColour(kArtDeleted), 2)},
        {"artdeletedm.bmp", pmbmp::WriteBitmap(MarkMask(kArtDeleted), 2)},
        {"artthreadnew.bmp", pmbmp::WriteBitmap(MarkColour(kArtThreadNew), 2)},
        {"artthreadnewm.bmp", pmbmp::WriteBitmap(MarkMask(kArtThreadNew), 2)},
        {"artkept.bmp", pmbmp::WriteBitmap(MarkColour(kArtKept), 2)},
        {"artkeptm.bmp", pmbmp::WriteBitmap(MarkMask(kArtKept), 2)},
        {"srvonline.bmp", pmbmp::WriteBitmap(MarkColour(kSrvOnline), 2)},
        {"srvoffline.bmp", pmbmp::WriteBitmap(MarkColour(kSrvOffline), 2)},
        {"srvmask.bmp", pmbmp::WriteBitmap(MarkMask(kSrvOnline), 2)},
        {"cpicon.ico", Pointer(kPanelIcon, 0, 0, true, "CI")},
        {"group.bmp", pmbmp::WriteBitmap(MarkColour(kGroupIcon), 2)},
        {"groupm.bmp", pmbmp::WriteBitmap(MarkMask(kGroupIcon), 2)},
        {"usergroup.bmp", pmbmp::WriteBitmap(MarkColour(kUserGroupIcon), 2)},
        {"usergroupm.bmp", pmbmp::WriteBitmap(MarkMask(kUserGroupIcon), 2)},
        {"book.bmp", pmbmp::WriteBitmap(MarkColour(kBookIcon), 2)},
        {"bookm.bmp", pmbmp::WriteBitmap(MarkMask(kBookIcon), 2)},
        {"groupnew.bmp", pmbmp::WriteBitmap(MarkColour(kGroupNew), 2)},
        {"groupnewm.bmp", pmbmp::WriteBitmap(MarkMask(kGroupNew), 2)},
    };
    for (const File &f : files) {
        if (!Save(dir + "/" + f.name, f.bytes)) {
            std::fprintf(stderr, "mkbitmaps: cannot write %s/%s\n", dir.c_str(), f.name);
            return 1;
        }
    }
    return 0;
}
