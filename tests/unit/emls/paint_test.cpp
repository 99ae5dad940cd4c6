// What the viewer shows: an article with three quotation levels, links, addresses and a
// selection, compared with its reference picture; and that painting starts at the top line.
#include "emlstest.h"

using namespace emlstest;

namespace {

const char kArticle[] =
    "From: Joe Example <joe@example.com>\n"
    "Subject: Re: colours\n"
    "\n"
    "On Monday, Ann wrote:\n"
    "> Bob wrote:\n"
    ">> Carl wrote:\n"
    ">>> The first post, quoted three times.\n"
    ">> A reply in between.\n"
    "> See http://example.org/docs/page.html for more.\n"
    "\n"
    "Thanks, that helps. Mail me at joe@example.com or fetch\n"
    "ftp://ftp.example.org/pub/file.txt today.\n";

class Paint : public EmlsTest {};

TEST_F(Paint, AnArticleWithQuotesLinksAndASelectionLooksRight) {
    RECTL client;
    WinQueryWindowRect(client_, &client);
    CreateViewer(client.xRight, client.yTop);
    Load(kArticle);
    std::string text = Text();
    LONG from = (LONG)text.find("that helps");
    EmlsSetSelection(viewer_, from, from + 9);
    Pump();
    EXPECT_TRUE(MatchesReference(frame_, "article", 0.02));
}

TEST_F(Paint, ScrolledTextStartsAtTheTopLine) {
    RECTL client;
    WinQueryWindowRect(client_, &client);
    CreateViewer(client.xRight, client.yTop);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "> quoted line number " + std::to_string(i) + "\n";
    Load(text);
    EmlsScrollToLine(viewer_, 150, TRUE);
    EXPECT_EQ(Info()->topLine, 150);
    Pump();
    EXPECT_TRUE(MatchesReference(frame_, "scrolled", 0.02));
}

}  // namespace
