// Text that needs shaping: joined Arabic, Hebrew and Arabic right to left (also inside a line
// that runs left to right), a Devanagari conjunct, emoji with a skin tone, a family joined by
// zero width joiners and a flag of two regional indicators, each drawn as one; and measuring
// that agrees with the drawing, cluster by cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../../../platform/gpi/gpiimpl.h"
#include "../../../platform/gpi/gpiint.h"
#include "../../../platform/win/nls.h"
#include "gpitest.h"

using gpitest::MemPS;

namespace {

const uint32_t kWhite = 0xFFFFFF;

const char kArabic[] = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85";
const char kHebrew[] = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d";
const char kMixed[] = "Reply to \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d (3 items)";
const char kDevanagari[] = "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87";
const char kThumbTone[] = "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
const char kFamily[] = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
const char kFlag[] = "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa";

// The layout of a text in the PS's font, as drawing and measuring see it.
pmgpi::TextLayout Layout(HPS hps, const std::string &s) {
    pmgpi::TextLayout layout;
    pmgpi::PS *ps = pmgpi::GetPS(hps);
    auto f = pmgpi::CurrentFont(*ps);
    pmgpi::LayOutText(*f, 1208, reinterpret_cast<const unsigned char *>(s.data()), LONG(s.size()), layout);
    return layout;
}

// The glyph each character has when drawn on its own.
unsigned long OwnGlyph(HPS hps, const std::string &ch) { return Layout(hps, ch).glyphs.at(0).index; }

// The rightmost column with ink, -1 when none.
LONG RightmostInk(const MemPS &m) {
    const std::vector<uint32_t> pels = m.Pels();
    LONG right = -1;
    for (size_t i = 0; i < pels.size(); i++)
        if (pels[i] != kWhite) right = std::max(right, LONG(i % size_t(m.cx())));
    return right;
}

struct ClusterCase {
    const char *name;
    const char *text;
    size_t clusters;  // what the cursor steps over
    size_t glyphs;    // what is drawn
};

// Every text is measured as it is drawn: its width is where its glyphs end, each cluster
// advances on its first byte only, the cursor's steps (NextCluster, PrevCluster) are the
// clusters the drawing makes, and a position inside a cluster is that of its end.
TEST(GpiShaping, MeasuringAgreesWithDrawingClusterByCluster) {
    const ClusterCase cases[] = {
        {"arabic", kArabic, 13, 13},
        {"hebrew", kHebrew, 9, 9},
        {"mixed", kMixed, 23, 19},
        {"devanagari", kDevanagari, 3, 5},  // the conjunct: a half form of sa, then ta
        {"thumb with a tone", kThumbTone, 1, 1},
        {"family", kFamily, 1, 1},
        {"flag", kFlag, 1, 1},
        {"flag then text", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7 ok", 5, 4},
        {"combining accent", "cafe\xcc\x81!", 5, 5},
        {"plain", "Gr\xc3\xbc\xc3\x9f" "e \xe6\xbc\xa2\xf0\x9f\x91\x8d", 8, 7},
    };
    for (const ClusterCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string s = c.text;
        const LONG n = LONG(s.size());
        MemPS m(260, 40);
        pmgpi::SetPSFont(m.hps(), "12.Helv");
        GpiSetCp(m.hps(), 1208);
        const pmgpi::TextLayout layout = Layout(m.hps(), s);
        EXPECT_EQ(layout.glyphs.size(), c.glyphs);

        std::vector<size_t> starts, steps;
        for (size_t i = 0; i < s.size(); i++)
            if (layout.chars[i].start) starts.push_back(i);
        for (size_t i = 0; i < s.size(); i = pmnls::NextCluster(1208, s, i)) steps.push_back(i);
        EXPECT_EQ(starts, steps);
        EXPECT_EQ(steps.size(), c.clusters);
        std::vector<size_t> back;
        for (size_t i = s.size(); i > 0;) back.insert(back.begin(), i = pmnls::PrevCluster(1208, s, i));
        EXPECT_EQ(back, steps);

        POINTL box[TXTBOX_COUNT], start{0, 0};
        std::vector<POINTL> pos(s.size() + 1);
        ASSERT_TRUE(GpiQueryTextBox(m.hps(), n, s.data(), TXTBOX_COUNT, box));
        ASSERT_TRUE(GpiQueryCharStringPosAt(m.hps(), &start, 0, n, s.data(), nullptr, pos.data()));
        EXPECT_EQ(box[TXTBOX_CONCAT].x, layout.width);
        EXPECT_EQ(pos[s.size()].x, layout.width);
        for (size_t k = 0; k < steps.size(); k++) {
            const size_t end = k + 1 < steps.size() ? steps[k + 1] : s.size();
            EXPECT_LT(pos[steps[k]].x, pos[end].x) << "cluster at byte " << steps[k];
            for (size_t i = steps[k] + 1; i < end; i++) EXPECT_EQ(pos[i].x, pos[end].x) << "byte " << i;
        }

        // Drawn from x = 2, the ink ends within the measured width (a glyph may reach a pel or
        // two past its advance), and the current position moves by that width.
        POINTL at{2, 12};
        GpiCharStringAt(m.hps(), &at, n, s.data());
        POINTL now;
        GpiQueryCurrentPosition(m.hps(), &now);
        EXPECT_EQ(now.x, 2 + layout.width);
        const LONG right = RightmostInk(m);
        EXPECT_GT(right, 2 + layout.width / 2);
        EXPECT_LE(right, 2 + layout.width + 2);
    }
}

// Arabic letters take their joined forms, not the ones they have on their own, and the first
// letter of a right-to-left text is drawn at its right end; in a left-to-right line a Hebrew
// word is reversed in its place between the English words.
TEST(GpiShaping, RightToLeftTextIsJoinedAndDrawnInVisualOrder) {
    MemPS m(10, 10);
    pmgpi::SetPSFont(m.hps(), "12.Helv");
    GpiSetCp(m.hps(), 1208);

    const pmgpi::TextLayout arabic = Layout(m.hps(), kArabic);
    const std::string meem = "\xd9\x85", hah = "\xd8\xad";
    // Visual order: the first word's first letter (meem, joined to the letter after it) is the
    // rightmost glyph; the medial hah of the first word is no isolated hah.
    auto rightmost = std::max_element(arabic.glyphs.begin(), arabic.glyphs.end(),
                                      [](const auto &a, const auto &b) { return a.x < b.x; });
    EXPECT_NE(rightmost->index, OwnGlyph(m.hps(), meem));
    EXPECT_EQ(std::count_if(arabic.glyphs.begin(), arabic.glyphs.end(),
                            [&](const auto &g) { return g.index == OwnGlyph(m.hps(), hah); }),
              0);

    const pmgpi::TextLayout hebrew = Layout(m.hps(), kHebrew);
    const unsigned long shin = OwnGlyph(m.hps(), "\xd7\xa9"), finalMem = OwnGlyph(m.hps(), "\xd7\x9d");
    EXPECT_EQ(hebrew.glyphs.back().index, shin);    // the first letter, drawn last at the right
    EXPECT_EQ(hebrew.glyphs.front().index, finalMem);  // the last letter, at the left

    const pmgpi::TextLayout mixed = Layout(m.hps(), kMixed);
    ASSERT_EQ(mixed.glyphs.size(), 19u);
    EXPECT_EQ(mixed.glyphs[0].index, OwnGlyph(m.hps(), "R"));
    EXPECT_EQ(mixed.glyphs[7].index, finalMem);  // "Reply to " has 7 glyphs, then the word reversed
    EXPECT_EQ(mixed.glyphs[10].index, shin);
    EXPECT_EQ(mixed.glyphs[11].index, OwnGlyph(m.hps(), "("));
    for (size_t i = 1; i < mixed.glyphs.size(); i++) EXPECT_GT(mixed.glyphs[i].x, mixed.glyphs[i - 1].x);
}

// The lines a reader meets, drawn as a user would see them.
TEST(GpiShaping, ScriptsAndEmojiSequencesLookRight) {
    MemPS m(300, 190);
    RECTL all{0, 0, 300, 190};
    WinFillRect(m.hps(), &all, CLR_WHITE);
    pmgpi::SetPSFont(m.hps(), "12.Helv");
    GpiSetCp(m.hps(), 1208);
    GpiSetColor(m.hps(), CLR_BLACK);
    const std::string emoji = std::string(kThumbTone) + " " + kFamily + " " + kFlag;
    const std::string lines[] = {kArabic, kHebrew, kMixed, kDevanagari, emoji};
    LONG y = 170;
    for (const std::string &line : lines) {
        RECTL r{6, y - 12, 294, y + 20};
        WinDrawText(m.hps(), LONG(line.size()), line.data(), &r, 0, 0, DT_LEFT | DT_VCENTER | DT_TEXTATTRS);
        y -= 34;
    }
    EXPECT_TRUE(gpitest::MatchesReference(m, "shaped_scripts"));
}

}  // namespace
