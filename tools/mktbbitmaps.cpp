// mktbbitmaps: draws the toolbar buttons' pictures (20 x 20, one outline colour and one or two
// fill colours each, on the menu grey) and writes them as OS/2 bitmap files into
// res/bitmaps/toolbar, named by their bitmap ids. The files are committed; run it again after
// changing a picture:
//
//   c++ -std=c++20 -I platform/include -I platform/gpi tools/mktbbitmaps.cpp platform/gpi/bmpfile.cpp
//       -o /tmp/mktbbitmaps && /tmp/mktbbitmaps res/bitmaps/toolbar
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bmpfile.h"

namespace {

// Every shape below is placed by hand on this grid, so changing N moves only the canvas size and
// the clipping limit; the coordinates in the pictures would stay where they are.
constexpr int N = 20;
// The canvas starts out filled with this, and a shape filled with it later looks like a hole, as
// in the hub of the settings wheel.
constexpr uint32_t kBack = 0xCCCCCC;
constexpr uint32_t kInk = 0x202020;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kBlue = 0x3060C0;
constexpr uint32_t kGreen = 0x20A040;
constexpr uint32_t kRed = 0xC03030;
constexpr uint32_t kYellow = 0xE8C040;
constexpr uint32_t kGrey = 0x808080;

// A canvas with y counted from the top (as pictures are drawn), stored bottom row first.
struct Canvas {
    pmbmp::Image img;
    Canvas() {
        img.cx = N;
        img.cy = N;
        img.bitCount = 24;
        img.pixels.assign(N * N, kBack);
    }
    // Points off the canvas are dropped here, so the shapes do no clipping of their own and may
    // run over the border. The row is flipped on the way in: with N = 20, (0, 0) lands at index 19
    // * 20 = 380 and (0, 19) at index 0.
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < N && y < N) img.pixels[size_t(N - 1 - y) * N + x] = c;
    }
    // Both corners are included, so Rect(2, 8, 17, 11) is 16 wide and 4 high with a one-pixel
    // edge. Passing the fill as the edge gives a plain block; corners in the wrong order draw
    // nothing.
    void Rect(int x0, int y0, int x1, int y1, uint32_t fill, uint32_t edge = kInk) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) Set(x, y, (x == x0 || x == x1 || y == y0 || y == y1) ? edge : fill);
    }
    void Line(int x0, int y0, int x1, int y1, uint32_t c, int w = 1) {
        // One step per pixel of the longer direction leaves no gaps at any slope.
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            // A line whose ends coincide has no steps; t stays 0 and one dot is drawn instead of
            // dividing by zero.
            double t = steps ? double(i) / steps : 0;
            int x = int(std::lround(x0 + (x1 - x0) * t)), y = int(std::lround(y0 + (y1 - y0) * t));
            // The pen is a w by w square that grows right and down from the point, so a wide line
            // is not centred: a 2-wide line ending at (15, 15) also inks column and row 16.
            for (int dy = 0; dy < w; ++dy)
                for (int dx = 0; dx < w; ++dx) Set(x + dx, y + dy, c);
        }
    }
    void Disc(double cx, double cy, double r, uint32_t fill, uint32_t edge = kInk) {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                // Distances are taken from pixel centres, which makes (10, 10) the exact middle of
                // the canvas. A disc of radius 8 there spans columns 2 to 17: column 2 has its
                // centre 7.5 away, column 1 has it 8.5 away.
                double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // The outline lies inside the radius, in its outer 1.2 pixels, so an edge never
                // makes the disc larger.
                if (d <= r) Set(x, y, d > r - 1.2 ? edge : fill);
            }
    }
    // Draws the band from r - w to r, limited to an arc. Angles run counterclockwise from the
    // right, with 90 at the top. An arc that passes through 0 needs two calls, because fromDeg
    // greater than toDeg matches no pixel.
    void Ring(double cx, double cy, double r, double w, uint32_t c, double fromDeg = 0, double toDeg = 360) {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                // The vertical difference is turned round so that up is positive, although canvas
                // rows count downwards.
                double dx = x + 0.5 - cx, dy = cy - (y + 0.5);
                double d = std::hypot(dx, dy);
                double a = std::atan2(dy, dx) * 180 / M_PI;
                // atan2 gives -180 to 180; the shift brings the lower half to 180 to 360, so
                // straight down is 270 rather than -90.
                if (a < 0) a += 360;
                if (d <= r && d >= r - w && a >= fromDeg && a <= toDeg) Set(x, y, c);
            }
    }
    void Triangle(int ax, int ay, int bx, int by, int cx, int cy, uint32_t fill) {
        // The sign of this cross product tells on which side of the line from p to q the point
        // lies; 0 means on the line.
        auto side = [](int px, int py, int qx, int qy, int x, int y) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                int s1 = side(ax, ay, bx, by, x, y), s2 = side(bx, by, cx, cy, x, y), s3 = side(cx, cy, ax, ay, x, y);
                // A point is inside when all three signs agree. Accepting both signs lets callers
                // list the corners in either direction, and counting 0 includes the border.
                if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) Set(x, y, fill);
            }
    }
};

// ---- Parts shared by several pictures ----------------------------------------------------------

void Page(Canvas &c, int x0 = 4, int x1 = 15) {
    c.Rect(x0, 2, x1, 17, kPaper);
    for (int y = 5; y <= 14; y += 3) c.Line(x0 + 2, y, x1 - 2, y, kGrey);
}
void Envelope(Canvas &c) {
    c.Rect(2, 5, 17, 15, kPaper);
    c.Line(2, 5, 9, 11, kInk);
    c.Line(17, 5, 10, 11, kInk);
}
// The tip is at x1 and the head is 13 rows high at its base, six columns back. With the defaults
// the shaft covers columns 3 to 11 and the head 10 to 16, overlapping so that no seam shows. Near
// the lower border the head is clipped: at y = 16 its base would reach row 22.
void ArrowRight(Canvas &c, int y, uint32_t col, int x0 = 3, int x1 = 16) {
    c.Rect(x0, y - 2, x1 - 5, y + 2, col, col);
    c.Triangle(x1 - 6, y - 6, x1 - 6, y + 6, x1, y, col);
}
void ArrowLeft(Canvas &c, int y, uint32_t col, int x0 = 3, int x1 = 16) {
    c.Rect(x0 + 5, y - 2, x1, y + 2, col, col);
    c.Triangle(x0 + 6, y - 6, x0 + 6, y + 6, x0, y, col);
}
// Only the column can be chosen; the shaft always starts at row 2 and the tip is at row 17.
void ArrowDown(Canvas &c, int x, uint32_t col) {
    c.Rect(x - 2, 2, x + 2, 10, col, col);
    c.Triangle(x - 6, 10, x + 6, 10, x, 17, col);
}
void Magnifier(Canvas &c) {
    c.Disc(8, 8, 6, 0xD8E8F8);
    c.Line(12, 12, 17, 17, kInk, 2);
}
void Check(Canvas &c, uint32_t col) {
    c.Line(3, 10, 7, 15, col, 2);
    c.Line(7, 15, 16, 4, col, 2);
}
void Cross(Canvas &c, uint32_t col) {
    c.Line(4, 4, 15, 15, col, 2);
    c.Line(15, 4, 4, 15, col, 2);
}
// Order matters: the body goes over the foot of the upper sheet, and the lower sheet over the
// body, which would otherwise hide its rows 13 to 15.
void Printer(Canvas &c) {
    c.Rect(5, 2, 14, 8, kPaper);
    c.Rect(2, 8, 17, 15, 0xA0A0A0);
    c.Rect(5, 13, 14, 17, kPaper);
    c.Set(15, 10, kGreen);
}
void Pencil(Canvas &c) {
    c.Line(5, 15, 15, 5, kYellow, 3);
    c.Line(4, 17, 6, 15, kInk, 1);
    c.Line(15, 3, 17, 5, kRed, 2);
}

using Draw = std::function<void(Canvas &)>;

// The id becomes part of the file name in main, so it must be unique in the table; a second
// picture with the same id would overwrite the first one's file.
struct Picture {
    int id;
    Draw draw;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Within an entry later shapes cover earlier ones; in 654 the last block wipes out
// the outlines where the two bars cross.
const std::vector<Picture> &Pictures() {
    static const std::vector<Picture> p = {
        {650, [](Canvas &c) { c.Disc(10, 10, 8, kGreen); Check(c, kPaper); }},                         // online
        {651, [](Canvas &c) { c.Disc(10, 10, 8, kRed); Cross(c, kPaper); }},                           // offline
        {652, [](Canvas &c) { c.Ring(10, 10, 8, 3, kBlue, 40, 340); c.Triangle(12, 1, 12, 9, 18, 5, kBlue); }},  // reload
        {653, [](Canvas &c) { Page(c); c.Ring(14, 14, 5, 2, kGreen, 0, 270); }},                       // refresh list
        {654, [](Canvas &c) { c.Rect(8, 2, 11, 17, kGreen); c.Rect(2, 8, 17, 11, kGreen); c.Rect(9, 3, 10, 16, kGreen, kGreen); }},  // subscribe
        {655, [](Canvas &c) { c.Rect(2, 8, 17, 11, kRed); }},                                            // unsubscribe
        {656, [](Canvas &c) { Page(c, 2, 11); ArrowDown(c, 14, kBlue); }},                             // new headers
        {657, [](Canvas &c) { Magnifier(c); }},                                                          // find
        {658, [](Canvas &c) { Magnifier(c); ArrowRight(c, 16, kGreen, 9, 19); }},                      // find next
        {659, [](Canvas &c) {                                                                            // settings
             c.Disc(10, 10, 8, kGrey);
             c.Disc(10, 10, 3.5, kBack);
             // Even k gives the left tooth, columns 0 to 3 and rows 8 to 11; odd k gives the top
             // one with the two ranges swapped. The right and bottom teeth follow separately.
             for (int k = 0; k < 4; ++k) c.Rect(k % 2 ? 8 : 0, k % 2 ? 0 : 8, k % 2 ? 11 : 3, k % 2 ? 3 : 11, kGrey);
             c.Rect(16, 8, 19, 11, kGrey);
             c.Rect(8, 16, 11, 19, kGrey);
         }},
        {660, [](Canvas &c) {                                                                            // help
             c.Disc(10, 10, 9, kBlue);
             // The hook of the question mark passes through angle 0, hence two arcs: 0 to 200 over
             // the top, and 300 to 360 at the lower right.
             c.Ring(10, 7.5, 4, 2, kPaper, 0, 200);
             c.Ring(10, 7.5, 4, 2, kPaper, 300, 360);
             c.Rect(9, 10, 10, 12, kPaper, kPaper);
             c.Rect(9, 14, 10, 15, kPaper, kPaper);
         }},
        {661, [](Canvas &c) { c.Rect(4, 1, 13, 18, 0x8B5A2B); c.Set(11, 10, kYellow); ArrowRight(c, 10, kRed, 9, 19); }},  // exit
        {662, [](Canvas &c) { ArrowRight(c, 10, kGreen); }},                                            // next unread
        {663, [](Canvas &c) { ArrowLeft(c, 10, kGreen); }},                                             // previous unread
        {664, [](Canvas &c) { ArrowRight(c, 10, kBlue, 0, 11); ArrowRight(c, 10, kBlue, 8, 19); }},     // next thread
        {665, [](Canvas &c) { ArrowLeft(c, 10, kBlue, 8, 19); ArrowLeft(c, 10, kBlue, 0, 11); }},      // previous thread
        {666, [](Canvas &c) { Page(c); Check(c, kGreen); }},                                            // mark read
        {667, [](Canvas &c) { Page(c); c.Disc(13, 13, 4, kYellow); }},                                  // mark unread
        {668, [](Canvas &c) { c.Rect(2, 12, 17, 17, 0xA0A0A0); ArrowDown(c, 10, kGreen); }},             // retrieve
        {669, [](Canvas &c) { c.Rect(3, 6, 16, 17, 0xC89050); c.Line(3, 6, 9, 1, kInk); c.Line(16, 6, 10, 1, kInk); c.Line(9, 6, 9, 17, kInk); }},  // decode
        {670, [](Canvas &c) { Page(c); Pencil(c); }},                                                   // post article
        {671, [](Canvas &c) { Envelope(c); }},                                                          // reply by mail
        {672, [](Canvas &c) { Page(c, 2, 12); ArrowLeft(c, 14, kBlue, 6, 19); }},                      // follow up
        {673, [](Canvas &c) { Printer(c); }},                                                           // print
        {674, [](Canvas &c) { Cross(c, kRed); }},                                                       // close
        {675, [](Canvas &c) { Envelope(c); ArrowRight(c, 16, kGreen, 8, 19); }},                        // send
        {676, [](Canvas &c) {                                                                            // save
             c.Rect(2, 2, 17, 17, kBlue);
             c.Rect(5, 2, 14, 8, kPaper);
             c.Rect(5, 12, 14, 17, 0xA0A0A0);
         }},
        {677, [](Canvas &c) {                                                                            // cut
             c.Line(6, 2, 13, 12, kInk, 2);
             c.Line(13, 2, 6, 12, kInk, 2);
             c.Ring(5, 15, 3.5, 1.5, kRed);
             c.Ring(14, 15, 3.5, 1.5, kRed);
         }},
        {678, [](Canvas &c) { Page(c, 2, 11); c.Rect(8, 6, 17, 18, kPaper); }},                        // copy
        {679, [](Canvas &c) { c.Rect(3, 3, 15, 18, 0xC89050); c.Rect(6, 1, 12, 4, 0xA0A0A0); c.Rect(7, 7, 17, 17, kPaper); }},  // paste
        {680, [](Canvas &c) {                                                                            // attach
             // The clip is an upper and a lower half ring, joined by the two straight sides.
             c.Ring(10, 6, 4, 1.5, kGrey, 0, 180);
             c.Ring(10, 14, 4, 1.5, kGrey, 180, 360);
             c.Line(6, 6, 6, 14, kGrey, 2);
             c.Line(13, 6, 13, 14, kGrey, 2);
         }},
        {681, [](Canvas &c) { Page(c); Check(c, kRed); }},                                              // spelling
        {682, [](Canvas &c) { Page(c); c.Rect(7, 10, 12, 13, kYellow); }},                              // signature
        {683, [](Canvas &c) { Pencil(c); c.Rect(1, 1, 8, 8, kPaper); }},                                 // external editor
        {3100, [](Canvas &c) { c.Rect(3, 3, 16, 16, 0xE0E0E0, kGrey); c.Disc(10, 10, 3, kGrey, kGrey); }},  // no picture
    };
    return p;
}

bool Save(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write is remembered rather than returned at once, so the file still gets closed.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts as much as that of
    // fwrite.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mktbbitmaps <directory>\n");
        return 2;
    }
    for (const Picture &p : Pictures()) {
        // Each picture gets a fresh canvas, so nothing carries over from the one before.
        Canvas c;
        p.draw(c);
        std::string path = std::string(argv[1]) + "/tb" + std::to_string(p.id) + ".bmp";
        // The directory must already exist, since fopen does not create it. The first failure ends
        // the run with status 1, and files written before it remain.
        if (!Save(path, pmbmp::WriteBitmap(c.img, 2))) {
            std::fprintf(stderr, "mktbbitmaps: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
