// Reference pictures of the program notebook: the first page of each section, and the filter
// wizard.
#include "nbtest.h"

#include "support/pictures.h"

namespace {

// The name serves twice, as the test's name and, after "section_", as the name of the reference
// picture; renaming a section therefore also asks for a picture of the new name.
struct Section {
    const char *name;
    ULONG dialog;
};
const Section kSections[] = {{"servers", 7},       {"queue", 3000},     {"group_lists", 1100},
                             {"helpers", 3041},    {"group_defaults", 10}, {"directories", 1},
                             {"colors", 35},       {"fonts", 37},       {"filters", 13},
                             {"headings", 3240},   {"confirmations", 3260}, {"tabs", 46}};

class SectionPictures : public NotebookTest, public ::testing::WithParamInterface<Section> {};

TEST_P(SectionPictures, ShowTheSectionsFirstPage) {
    const Section &s = GetParam();
    // The server is filled in before the notebook opens, so that a page showing servers has the
    // same text in each run.
    Servers[0].flags = SERVER_DEFINED;
    std::strcpy(Servers[0].host, "news.example.org");
    std::strcpy(Servers[0].alias, "Example");
    RunNotebook(
        [&](HWND dlg) {
            TurnTo(dlg, Page(s.dialog));
            // Messages still waiting after the page is turned are handled first, so the picture is
            // not compared with a half-updated window.
            PumpPending();
            EXPECT_TRUE(MatchesReferenceWindow(dlg, std::string("section_") + s.name));
        },
        DID_CANCEL);
}

INSTANTIATE_TEST_SUITE_P(Sections, SectionPictures, ::testing::ValuesIn(kSections),
                         [](const ::testing::TestParamInfo<Section> &i) { return std::string(i.param.name); });

TEST_F(NotebookTest, TheFilterWizardPicture) {
    // The script is handed over before the notebook runs, because the wizard opens later, when
    // command 109 reaches page 13.
    WinScriptDialog(DLG_FILTERWIZARD, nullptr, 0, nullptr,
                    [](HWND dlg, PVOID) {
                        WinSendDlgItemMsg(dlg, 108, BM_CLICK, 0, 0);
                        WinSetDlgItemText(dlg, 109, "release");
                        EXPECT_TRUE(MatchesReferenceWindow(dlg, "filter_wizard"));
                        // Cancel is posted, so the script can return before the dialog handles it.
                        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), 0);
                    },
                    nullptr, 1);
    RunNotebook([](HWND) { WinSendMsg(Page(13), WM_COMMAND, MPFROMSHORT(109), 0); }, DID_CANCEL);
}

}  // namespace
