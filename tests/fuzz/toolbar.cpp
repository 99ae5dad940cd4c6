// Fuzz target: toolbar templates as a "*.bar" file or a stored toolbar brings them: the file read,
// the template checked, its items made into a toolbar's buttons (their texts parsed), and the
// toolbar written back to a file. A template that is taken must also come back the same from its
// own serialized bytes, and what the toolbar writes must be a template that is taken again.
#include <pm/win.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "tbmenus/tbint.h"
#include "tbmenus/tbtemplate.h"

namespace {

bool SameMenu(const tbm::TemplateMenu &a, const tbm::TemplateMenu &b)
{
    if (a.codepage != b.codepage || a.version != b.version || a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const tbm::TemplateItem &x = a.items[i], &y = b.items[i];
        if (x.style != y.style || x.attributes != y.attributes || x.id != y.id || x.text != y.text ||
            x.sub.size() != y.sub.size())
            return false;
        if (!x.sub.empty() && !SameMenu(x.sub.front(), y.sub.front()))
            return false;
    }
    return true;
}

HWND Owner()
{
    static HWND client = 0;
    if (!client) {
        HAB hab = WinInitialize(0);
        WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "FuzzToolbarOwner", WinDefWindowProc, CS_SIZEREDRAW, 0);
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
        WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "FuzzToolbarOwner", "Toolbar", 0, 0, 1, &client);
        if (!client)
            std::abort();
    }
    return client;
}

}  // namespace

// The font library keeps what it read of its configuration for the life of the process; the leak
// checker is told so, as it is not this program's to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Sandbox &box = fuzz::Sandbox::Get();
    HWND owner = Owner();
    box.Empty();
    fuzz::WriteFile("in.bar", data, size);
    std::vector<BYTE> bytes;
    if (!tbm::ReadTemplateFile("in.bar", bytes))
        return 0;
    tbm::Template t;
    std::string why;
    if (tbm::ParseTemplate(bytes.data(), bytes.size(), t, &why)) {
        std::vector<BYTE> again;
        if (tbm::SerializeTemplate(t, again)) {
            tbm::Template back;
            if (again.size() != 8 + tbm::MeasureTemplateMenu(t.menu) ||
                !tbm::ParseTemplate(again.data(), again.size(), back) || back.format != t.format ||
                !SameMenu(back.menu, t.menu))
                __builtin_trap();
        }
    } else if (why.empty()) {
        __builtin_trap();
    }

    std::string dir = box.Work().string();
    TBMInfo info{};
    info.cb = sizeof info;
    info.style = TBF_FRAMED;
    info.keyColor = 0xFF00FF;
    info.backgroundColor = 0xCCCCCC;
    info.itemBackgroundColor = 0xE0E0E0;
    info.bitmapPath = dir.data();
    info.columns = 2;
    info.rows = 3;
    HWND menu = 0;
    HWND toolbar = CreateToolbarFromTemplate(WinQueryAnchorBlock(owner), owner, owner, TBS_HORIZONTAL | WS_VISIBLE, 4,
                                             4, 300, 0, HWND_TOP, 77, bytes.data(), (ULONG)bytes.size(), &info, &menu);
    if (toolbar) {
        if (tbm::WriteTemplateFile(toolbar, "out.bar")) {
            std::vector<BYTE> written;
            tbm::Template back;
            if (!tbm::ReadTemplateFile("out.bar", written) || !tbm::ParseTemplate(written.data(), written.size(), back))
                __builtin_trap();
        }
        WinDestroyWindow(toolbar);
    }
    box.Check();
    return 0;
}
