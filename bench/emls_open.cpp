// Cost of opening an article in the text viewer (import in 32767-byte blocks, mark up, lay out
// and paint the first page) for a 100 KB and a 1 MB article (in ASCII, and in Cyrillic and
// Chinese), and of repainting one page of each: opening should grow no worse than linearly with
// the size, and a page should cost the same whatever the article's size.
#include <benchmark/benchmark.h>
#include <pm/gpi.h>
#include <pm/win.h>

#include <algorithm>
#include <string>

#include "dynalloc/dynalloc.h"
#include "emls/emls.h"
#include "profile/settings.h"

namespace {

struct Setup {
    HAB hab;
    HMQ hmq;
    HWND viewer;
    Setup() {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        InitDynAlloc();
        BuildDefaultGlobalSettings(&Globals);
        InitEMLS(hab);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        HWND client = 0;
        WinRegisterClass(hab, "BenchOwner", WinDefWindowProc, CS_SIZEREDRAW, 4);
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "BenchOwner", "Article", 0, 0, 1, &client);
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 700, 500, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        viewer = WinCreateWindow(client, EMLS_CLASS, "", WS_VISIBLE, 0, 0, 680, 470, client, HWND_TOP, 1, nullptr,
                                 nullptr);
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    }
};
Setup &S() {
    static Setup s;
    return s;
}

// An article of about the given size: headers, quoted paragraphs, links and addresses.
std::string Article(size_t bytes) {
    std::string text = "From: Ann Example <ann@example.org>\nSubject: Re: the long thread\n\n";
    for (int i = 0; text.size() < bytes; ++i) {
        text += "> " + std::to_string(i) + " wrote about the matter at some length, as people do\n";
        text += ">> and before that someone said http://example.org/page" + std::to_string(i) + ".html\n";
        text += "An answer of ordinary length, with a \"quoted\" word and mail to joe" + std::to_string(i) +
                "@example.com.\n\n";
    }
    text.resize(bytes);
    return text;
}

void Open(HWND viewer, const std::string &text) {
    WinSendMsg(viewer, EMLSM_CLEAR, 0, 0);
    WinSendMsg(viewer, EMLSM_SETQUOTEDSTRINGS, MPFROMSHORT(1), 0);
    ULONG offset = 0;
    for (size_t at = 0; at < text.size(); at += 32767) {
        size_t n = std::min<size_t>(32767, text.size() - at);
        WinSendMsg(viewer, MLM_SETIMPORTEXPORT, MPFROMP(text.data() + at), MPFROMLONG((LONG)n));
        WinSendMsg(viewer, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG((LONG)n));
    }
    WinSendMsg(viewer, EMLSM_FORMAT, 0, 0);
    WinUpdateWindow(viewer);
}

// The same in Cyrillic and Chinese (UTF-8, the process code page): the layout measures every
// character beyond ASCII once in the viewer's font.
std::string Utf8Article(size_t bytes) {
    std::string text = "From: Анна <anna@example.org>\nSubject: Re: длинная ветка\n\n";
    for (int i = 0; text.size() < bytes; ++i) {
        text += "> " + std::to_string(i) + " писала об этом довольно подробно, как обычно бывает\n";
        text += "中文段落没有空格所以每一行都要按照宽度来断开这一段文字很长第" + std::to_string(i) + "行\n";
        text += "Ответ обычной длины со ссылкой http://example.org/стр" + std::to_string(i) + ".html\n\n";
    }
    text.resize(bytes);
    return text;
}

// Arguments: the size in KB, and 1 for the Cyrillic and Chinese article.
void BM_OpenArticle(benchmark::State &state) {
    HWND viewer = S().viewer;
    const size_t bytes = (size_t)state.range(0) * 1024;
    std::string text = state.range(1) ? Utf8Article(bytes) : Article(bytes);
    for (auto _ : state) Open(viewer, text);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(state.range(1) ? "Cyrillic and Chinese" : "ASCII");
}
BENCHMARK(BM_OpenArticle)
    ->Args({100, 0})
    ->Args({1024, 0})
    ->Args({100, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond);

void BM_PaintOnePage(benchmark::State &state) {
    HWND viewer = S().viewer;
    Open(viewer, Article((size_t)state.range(0) * 1024));
    EmlsScrollToLine(viewer, 200, TRUE);
    for (auto _ : state) {
        WinInvalidateRect(viewer, nullptr, FALSE);
        WinUpdateWindow(viewer);
    }
}
BENCHMARK(BM_PaintOnePage)->Arg(100)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
