// Button texts: both text forms, missing and empty fields, and the writer's form read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <pm/res.h>

#include "support/winfixture.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbtemplate.h"

namespace {

using Opt = std::optional<std::string>;

// Keeps a null pointer (field missing) apart from an empty string (field present but empty), which
// a plain std::string could not do.
Opt Of(const char *s) { return s ? Opt(s) : std::nullopt; }

// One text, the form it is written in, and the five fields expected from it. In the cases below
// form 1 takes its first character as the delimiter, while forms 0 and 2 split at '#'.
struct TextCase {
    const char *text;
    ULONG form;
    Opt title, bitmap, action, parameters, data;
};

class ItemText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ItemText, ParsesEveryField) {
    const TextCase &c = GetParam();
    TBMItem *item = tbm::ParseItemText(c.text, c.form);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Of(item->title), c.title);
    EXPECT_EQ(Of(item->bitmapName), c.bitmap);
    EXPECT_EQ(Of(item->action), c.action);
    EXPECT_EQ(Of(item->parameters), c.parameters);
    EXPECT_EQ(Of(item->data), c.data);
    // Parsing only fills the text fields; no bitmap is loaded for the name at this stage.
    EXPECT_EQ(item->hbm, 0u);
    TbMenuFreeItem(item);
}

const Opt none = std::nullopt;

// In "/Open/12//run/x" the slash delimits, giving "Open", "12", an empty action, "run" and "x".
// "/Open" has no second delimiter, so the whole text is the title. Five tabs show that an empty
// title or bitmap turns into null, while an empty action, parameters or data stays "". Form 0 also
// splits the action at its first blank: "cmd a b" gives "cmd" and "a b".
INSTANTIATE_TEST_SUITE_P(
    Forms, ItemText,
    ::testing::Values(
        TextCase{"/Open/12//run/x", 1, "Open", "12", "", "run", "x"},
        TextCase{"/Open/", 1, "Open", none, none, none, none},
        TextCase{"/Open", 1, "/Open", none, none, none, none},
        TextCase{"", 1, "", none, none, none, none},
        TextCase{nullptr, 1, "", none, none, none, none},
        TextCase{"/Save/650/Cmd: SaveToFile", 1, "Save", "650", "Cmd: SaveToFile", none, none},
        TextCase{"/Reload Groups/670/Cmd: Reload//Reload the groups list", 1, "Reload Groups", "670",
                 "Cmd: Reload", "", "Reload the groups list"},
        // The data field runs to the end and keeps further delimiters.
        TextCase{"\tA\t1\tact\tp\td1\td2", 1, "A", "1", "act", "p", "d1\td2"},
        TextCase{"\t~Find\t\t\t\t", 1, "~Find", none, "", "", ""},
        TextCase{"\t\t\t\t\t", 1, none, none, "", "", ""},
        TextCase{"Open#12#cmd a b#x", 0, "Open", "12", "cmd", "a b", "x"},
        TextCase{"Open#12#cmd#x", 2, "Open", "12", "cmd", none, "x"},
        TextCase{"Open#12", 0, "Open", "12", none, none, none},
        TextCase{"Plain title", 0, "Plain title", none, none, none, none}));

TEST(ItemTextWriter, WritesTabsAndReadsBackTheSame) {
    TBMItem item{};
    // The fields point at literals, so this item must not go to TbMenuFreeItem; only the parsed
    // copy below is freed.
    item.title = const_cast<char *>("~Find");
    // Each of the five fields is preceded by a tab, so four null fields leave four trailing tabs.
    // Null and empty are written alike.
    EXPECT_EQ(tbm::FormatItemText(item), "\t~Find\t\t\t\t");
    TBMItem full{};
    full.title = const_cast<char *>("T");
    full.bitmapName = const_cast<char *>("650");
    full.action = const_cast<char *>("Cmd: Reload;Cmd: Refresh");
    full.parameters = const_cast<char *>("B='x y'");
    full.data = const_cast<char *>("desc");
    std::string text = tbm::FormatItemText(full);
    EXPECT_EQ(text, "\tT\t650\tCmd: Reload;Cmd: Refresh\tB='x y'\tdesc");
    TBMItem *back = tbm::ParseItemText(text.c_str(), 1);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->title, "T");
    EXPECT_STREQ(back->bitmapName, "650");
    EXPECT_STREQ(back->action, "Cmd: Reload;Cmd: Refresh");
    EXPECT_STREQ(back->parameters, "B='x y'");
    EXPECT_STREQ(back->data, "desc");
    EXPECT_EQ(tbm::FormatItemText(*back), text);
    TbMenuFreeItem(back);
}

}  // namespace

namespace {

class ItemBitmap : public WinTest {};

// A bitmap name is a resource number when it is one with blanks around it; anything else is a
// file name (here none is found, and the built-in picture stands in without a number).
TEST_F(ItemBitmap, ANumberWithBlanksAroundItIsAResourceNumber) {
    struct Case {
        const char *name;
        bool number;
        long value;
        ULONG loadedId; // the resource id the button's flags keep (0: none)
    } cases[] = {
        {"650", true, 650, 650},     {" 650 ", true, 650, 650}, {"\t650  ", true, 650, 650},
        {"650x", false, 0, 0},       {"+650", false, 0, 0},     {"6 50", false, 0, 0},
        {"-", true, 0, 0},           {"-5", true, -5, 0},       {"   ", false, 0, 0},
        {"", false, 0, 0},
    };
    ToolbarInstance inst{};
    inst.hmodBitmaps = PmQueryResourceModule("quillet");
    inst.hmodResources = inst.hmodBitmaps;
    for (const Case &c : cases) {
        // A value no case expects, so a parser that reports a number without storing it is caught.
        long value = 12345;
        // A lone "-" counts as the number 0, but a plus sign, inner blanks or trailing letters
        // make the name a file name.
        EXPECT_EQ(tbm::ParseBitmapNumber(c.name, &value), c.number) << "[" << c.name << "]";
        if (c.number) {
            EXPECT_EQ(value, c.value) << "[" << c.name << "]";
        }
        TBMItem item{};
        item.bitmapName = const_cast<char *>(c.name);
        tbm::LoadItemBitmap(&inst, &item);
        EXPECT_NE(item.hbm, 0u) << "[" << c.name << "]";
        // The id sits in the upper 16 bits of the flags. "-5" parses as a number, yet leaves 0
        // there.
        EXPECT_EQ(item.flags >> 16, c.loadedId) << "[" << c.name << "]";
        // The item lives on the stack with a literal name, so the test deletes the loaded bitmap
        // itself.
        if (item.hbm) GpiDeleteBitmap(item.hbm);
    }
}

} // namespace
