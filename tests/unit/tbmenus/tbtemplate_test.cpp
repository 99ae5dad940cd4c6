// Toolbar templates: the byte layout written and read back exactly, damaged templates refused,
// live menus written, and "*.bar" files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/winfixture.h"
#include "tbmenus/tbtemplate.h"

namespace {

using Bytes = std::vector<BYTE>;

// Spells a template out byte by byte and checks the parser and writer against it in both
// directions. The Add functions append values low byte first, HandMadeTemplate builds the
// reference from them, and the Patch functions damage a copy in place for the refusal cases.
// Further tests write a live menu and compare it with the same bytes, and pass them through a
// file. The offsets used here depend on the layout HandMadeTemplate lays down, so a change there
// has to be followed in SubmenuOffset and kDamages.
void Add16(Bytes &b, unsigned x) {
    b.push_back((BYTE)x);
    b.push_back((BYTE)(x >> 8));
}
void Add32(Bytes &b, uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back((BYTE)(x >> (8 * i)));
}
// The terminating zero is part of the stored text, hence the + 1 for each text in the lengths
// below.
void AddText(Bytes &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// A toolbar with a button, a spacer and a button carrying a one-item submenu, spelled out byte
// by byte as the format lays it down.
Bytes HandMadeTemplate() {
    const std::string a = "\tOpen\t650\tCmd: Open\t\tOpen a file";
    const std::string s = "\t\t\t\t\t";
    const std::string m = "\tMore\t651\t\t\t";
    const std::string sub = "\tInner\t652\tCmd: X\tp\td";
    Bytes b;
    Add32(b, TBM_TEMPLATE_SIGNATURE);
    Add32(b, 1);
    // A menu's length covers its own 10-byte head (length 4, code page 2, version 2, item count 2)
    // and its items. An item takes 6 bytes for style, attributes and id, then its text. Here that
    // is 10 + 6 + 21 + 1 = 38.
    uint32_t subLen = 10 + 6 + (uint32_t)sub.size() + 1;
    // A submenu counts towards its parent: 10 + 39 + 12 + 19 + 38 = 118. The 8 bytes of signature
    // and format number in front are left out, so the whole template is 126 bytes.
    uint32_t topLen = 10 + (6 + (uint32_t)a.size() + 1) + (6 + (uint32_t)s.size() + 1) +
                      (6 + (uint32_t)m.size() + 1) + subLen;
    Add32(b, topLen);
    Add16(b, 437);
    Add16(b, 4);
    Add16(b, 3);
    Add16(b, MIS_TEXT);
    Add16(b, 0);
    Add16(b, 101);
    AddText(b, a);
    Add16(b, TBMIS_SPACER | MIS_TEXT);
    Add16(b, 0);
    Add16(b, 650);
    AddText(b, s);
    Add16(b, MIS_TEXT | MIS_SUBMENU);
    Add16(b, MIA_NODISMISS);
    Add16(b, 102);
    AddText(b, m);
    Add32(b, subLen);
    Add16(b, 437);
    Add16(b, 4);
    Add16(b, 1);
    Add16(b, MIS_TEXT);
    Add16(b, 0);
    Add16(b, 103);
    AddText(b, sub);
    return b;
}

TEST(Template, ParsesAndWritesTheSameBytes) {
    Bytes b = HandMadeTemplate();
    tbm::Template t;
    std::string why;
    ASSERT_TRUE(tbm::ParseTemplate(b.data(), b.size(), t, &why)) << why;
    EXPECT_EQ(t.format, 1u);
    ASSERT_EQ(t.menu.items.size(), 3u);
    EXPECT_EQ(t.menu.items[1].style, TBMIS_SPACER | MIS_TEXT);
    EXPECT_EQ(t.menu.items[1].text, "\t\t\t\t\t");
    ASSERT_EQ(t.menu.items[2].sub.size(), 1u);
    EXPECT_EQ(t.menu.items[2].sub[0].items[0].id, 103);
    EXPECT_EQ(tbm::MeasureTemplateMenu(t.menu) + 8, b.size());
    Bytes again;
    ASSERT_TRUE(tbm::SerializeTemplate(t, again));
    EXPECT_EQ(again, b);
}

// Damages a good template in one place each.
struct Damage {
    const char *name;
    void (*apply)(Bytes &);
};

void Patch32(Bytes &b, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) b[at + i] = (BYTE)(x >> (8 * i));
}
void Patch16(Bytes &b, size_t at, unsigned x) {
    b[at] = (BYTE)x;
    b[at + 1] = (BYTE)(x >> 8);
}
// Searches backwards from the last place a 10-byte head could start, and stops before it reaches
// the top menu's own head at 8. 437 is 0x01B5, so its bytes are B5 01. The hand-made template
// gives 88; 0 means not found.
size_t SubmenuOffset(const Bytes &b) {
    // The submenu head follows the third item's text; find it by its code page and version.
    for (size_t i = b.size() - 10; i > 18; --i)
        if (b[i + 4] == 0xB5 && b[i + 5] == 0x01 && b[i + 6] == 4 && b[i + 7] == 0 && b[i + 8] == 1) return i;
    return 0;
}

// Offset 8 holds the top menu's length and 16 its item count. Cutting to 17 bytes leaves one less
// than signature, format and head take together; a length of 126 is too large because only 118
// bytes follow the first 8.
const Damage kDamages[] = {
    {"short", [](Bytes &b) { b.resize(17); }},
    {"signature", [](Bytes &b) { b[0] ^= 1; }},
    {"top length beyond the data", [](Bytes &b) { Patch32(b, 8, (uint32_t)b.size()); }},
    {"top length below a head", [](Bytes &b) { Patch32(b, 8, 9); }},
    {"top length above 65535", [](Bytes &b) { Patch32(b, 8, 70000); }},
    {"cut in the last text", [](Bytes &b) {
         b.resize(b.size() - 3);
         // The top length is corrected to the shortened data, so the refusal has to come from the
         // cut text and submenu.
         Patch32(b, 8, (uint32_t)b.size() - 8);
     }},
    {"count larger than the items", [](Bytes &b) { Patch16(b, 16, 4); }},
    {"count smaller than the items", [](Bytes &b) { Patch16(b, 16, 2); }},
    {"submenu length beyond its parent", [](Bytes &b) { Patch32(b, SubmenuOffset(b), 60000); }},
    {"submenu length short", [](Bytes &b) { Patch32(b, SubmenuOffset(b), 12); }},
    {"text without its terminator", [](Bytes &b) {
         size_t end = b.size() - 1;
         b[end] = 'x';
     }},
};

class DamagedTemplate : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedTemplate, IsRefusedWithAReason) {
    Bytes b = HandMadeTemplate();
    // With 0, the submenu damages would hit the signature instead and be refused for the wrong
    // reason.
    ASSERT_NE(SubmenuOffset(b), 0u);
    GetParam().apply(b);
    tbm::Template t;
    std::string why;
    EXPECT_FALSE(tbm::ParseTemplate(b.data(), b.size(), t, &why));
    EXPECT_FALSE(why.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedTemplate, ::testing::ValuesIn(kDamages),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: "count larger than the items" becomes
                             // count_larger_than_the_items.
                             for (char &c : n)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return n;
                         });

TEST(Template, DeepNestingIsRefused) {
    // Each level: a head and one submenu item without text; the lengths are all consistent.
    const int levels = tbm::kMaxTemplateDepth + 2;
    tbm::Template t;
    tbm::TemplateMenu *m = &t.menu;
    for (int i = 0; i < levels; ++i) {
        tbm::TemplateItem it;
        it.style = MIS_SUBMENU;
        it.id = (USHORT)(i + 1);
        it.sub.emplace_back();
        m->items.push_back(std::move(it));
        // Taken after the move, when the new submenu has reached its final place in the tree.
        m = &m->items.back().sub.back();
    }
    Bytes b;
    ASSERT_TRUE(tbm::SerializeTemplate(t, b));
    tbm::Template back;
    EXPECT_FALSE(tbm::ParseTemplate(b.data(), b.size(), back));
}

TEST(Template, AMenuOverTheLengthLimitIsNotWritten) {
    tbm::Template t;
    tbm::TemplateItem it;
    it.style = MIS_TEXT;
    it.text.assign(70000, 'x');
    t.menu.items.push_back(it);
    Bytes b;
    EXPECT_FALSE(tbm::SerializeTemplate(t, b));
}

class TemplateMenuTest : public WinTest {};

TEST_F(TemplateMenuTest, LiveMenuWritesButtonsInTheWritersFormWithoutTransientAttributes) {
    Bytes b = HandMadeTemplate();
    tbm::Template t;
    ASSERT_TRUE(tbm::ParseTemplate(b.data(), b.size(), t));
    HWND menu = tbm::CreateMenuFromTemplate(t.menu, 0, 1);
    ASSERT_NE(menu, 0u);
    // Round trip of a plain text menu.
    EXPECT_EQ(tbm::TemplateFromMenu(menu).items.size(), 3u);
    std::vector<BYTE> level;
    ASSERT_TRUE(tbm::SerializeMenuTemplate(menu, level));
    // A menu is written without the template's signature and format number, so the comparison
    // starts at byte 8.
    EXPECT_EQ(Bytes(b.begin() + 8, b.end()), level);
    EXPECT_EQ(tbm::MeasureMenuTemplate(menu), level.size());

    // An owner-drawn button carrying a record, checked and disabled.
    TBMItem *rec = tbm::ParseItemText("\t~Find\t\t\t\t", 1);
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(101, FALSE), &mi));
    mi.afStyle = (mi.afStyle & ~MIS_TEXT) | MIS_OWNERDRAW;
    mi.afAttribute |= MIA_CHECKED | MIA_DISABLED;
    mi.hItem = (ULONG_PTR)rec;
    WinSendMsg(menu, MM_SETITEM, MPFROM2SHORT(0, FALSE), &mi);
    tbm::TemplateMenu live = tbm::TemplateFromMenu(menu);
    EXPECT_EQ(live.items[0].style, MIS_TEXT);
    EXPECT_EQ(live.items[0].attributes, 0);
    EXPECT_EQ(live.items[0].text, "\t~Find\t\t\t\t");
    EXPECT_EQ(tbm::MeasureMenuTemplate(menu), tbm::MeasureTemplateMenu(live));
    // The item holds a pointer to the record, so the menu goes before the record is freed.
    WinDestroyWindow(menu);
    TbMenuFreeItem(rec);
}

TEST(TemplateFile, WritesAndReadsTheSameBytes) {
    ScopedTempDir dir;
    Bytes b = HandMadeTemplate();
    ASSERT_TRUE(tbm::WriteBytesFile("my.bar", b));
    Bytes back;
    ASSERT_TRUE(tbm::ReadTemplateFile("my.bar", back));
    EXPECT_EQ(back, b);
    EXPECT_FALSE(tbm::ReadTemplateFile("missing.bar", back));
    // A failed read must not leave the earlier file's bytes in the buffer.
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(tbm::WriteBytesFile("no-such-dir/x.bar", b));
}

}  // namespace
