// DDE among the windows of this process: the initiate broadcast whose acknowledgements arrive
// before it returns, the responder's acknowledgement, and posting DDE messages with their
// shared blocks (each receiver gets its own copy, which it frees).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <pm/kernel.h>
#include <pm/win.h>

#include "winint.h"

namespace pmwin {

namespace {

constexpr size_t kMaxName = 255;

// The size of a block from its header: header, item name and data, whichever ends last.
bool BlockSize(const DDESTRUCT *d, size_t &size) {
    if (d->offszItemName < sizeof(DDESTRUCT) || d->offabData < sizeof(DDESTRUCT)) return false;
    const char *name = (const char *)d + d->offszItemName;
    size_t nameEnd = d->offszItemName + strnlen(name, 65535 - d->offszItemName) + 1;
    size_t dataEnd = (size_t)d->offabData + d->cbData;
    if (d->cbData > 16u * 1024 * 1024) return false;
    size = std::max(nameEnd, dataEnd);
    return true;
}

// A DDEINIT followed by its names and context, laid out in one buffer as PM gives it.
std::vector<BYTE> MakeInit(PCSZ app, PCSZ topic, PCONVCONTEXT ctx) {
    std::string a = app ? app : "", t = topic ? topic : "";
    size_t ctxAt = sizeof(DDEINIT), appAt = ctxAt + (ctx ? sizeof(CONVCONTEXT) : 0);
    size_t topicAt = appAt + a.size() + 1;
    std::vector<BYTE> buf(topicAt + t.size() + 1);
    auto *init = (PDDEINIT)buf.data();
    init->cb = sizeof(DDEINIT);
    init->offConvContext = ctx ? (ULONG)ctxAt : 0;
    if (ctx) std::memcpy(buf.data() + ctxAt, ctx, sizeof(CONVCONTEXT));
    std::memcpy(buf.data() + appAt, a.c_str(), a.size() + 1);
    std::memcpy(buf.data() + topicAt, t.c_str(), t.size() + 1);
    init->pszAppName = (PSZ)(buf.data() + appAt);
    init->pszTopic = (PSZ)(buf.data() + topicAt);
    return buf;
}

}  // namespace

}  // namespace pmwin

using namespace pmwin;

extern "C" {

BOOL WinDdeInitiate(HWND hwndClient, PCSZ pszAppName, PCSZ pszTopicName, PCONVCONTEXT pcctxt) {
    if (!WinIsWindow(0, hwndClient)) return FALSE;
    if ((pszAppName && std::strlen(pszAppName) > kMaxName) || (pszTopicName && std::strlen(pszTopicName) > kMaxName))
        return FALSE;
    // Every top-level window, the client of every frame, and every object window; not the
    // client itself nor its frame.
    std::vector<HWND> targets;
    HWND clientFrame = WinQueryWindow(hwndClient, QW_PARENT);
    for (HWND root : {HWND_DESKTOP, HWND_OBJECT}) {
        HENUM e = WinBeginEnumWindows(root);
        for (HWND h; (h = WinGetNextWindow(e)) != 0;) {
            if (h == hwndClient) continue;
            if (h != clientFrame) targets.push_back(h);
            HWND c = WinWindowFromID(h, FID_CLIENT);
            if (c && c != hwndClient) targets.push_back(c);
        }
        WinEndEnumWindows(e);
    }
    for (HWND h : targets) {
        if (!WinIsWindow(0, h) || !WinIsWindow(0, hwndClient)) continue;
        // Each receiver gets a fresh record: a server may keep nothing of it, but may write.
        std::vector<BYTE> init = MakeInit(pszAppName, pszTopicName, pcctxt);
        WinSendMsg(h, WM_DDE_INITIATE, (MPARAM)(uintptr_t)hwndClient, init.data());
    }
    return TRUE;
}

MRESULT WinDdeRespond(HWND hwndClient, HWND hwndServer, PCSZ pszAppName, PCSZ pszTopicName, PCONVCONTEXT pcctxt) {
    if (!WinIsWindow(0, hwndClient) || !WinIsWindow(0, hwndServer)) return nullptr;
    std::vector<BYTE> init = MakeInit(pszAppName, pszTopicName, pcctxt);
    return WinSendMsg(hwndClient, WM_DDE_INITIATEACK, (MPARAM)(uintptr_t)hwndServer, init.data());
}

BOOL WinDdePostMsg(HWND hwndTo, HWND hwndFrom, ULONG wm, PDDESTRUCT pddest, ULONG flOptions) {
    if (wm < WM_DDE_FIRST || wm > WM_DDE_LAST || wm == WM_DDE_INITIATE || wm == WM_DDE_INITIATEACK) return FALSE;
    if (!WinIsWindow(0, hwndTo)) return FALSE;
    PDDESTRUCT copy = nullptr;
    if (pddest) {
        size_t size;
        if (!BlockSize(pddest, size)) return FALSE;
        PVOID mem = nullptr;
        if (DosAllocMem(&mem, (ULONG)size, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR || !mem) return FALSE;
        std::memcpy(mem, pddest, size);
        copy = (PDDESTRUCT)mem;
    } else if (wm != WM_DDE_TERMINATE && wm != WM_DDE_ACK) {
        return FALSE;
    }
    BOOL ok = WinPostMsg(hwndTo, wm, (MPARAM)(uintptr_t)hwndFrom, copy);
    for (int tries = 0; !ok && (flOptions & DDEPM_RETRY) && tries < 50 && WinIsWindow(0, hwndTo); ++tries) {
        DosSleep(10);
        ok = WinPostMsg(hwndTo, wm, (MPARAM)(uintptr_t)hwndFrom, copy);
    }
    if (!ok) {
        if (copy) DosFreeMem(copy);
        return FALSE;
    }
    if (pddest && !(flOptions & DDEPM_NOFREE)) DosFreeMem(pddest);
    return TRUE;
}

PDDESTRUCT PmDdeAllocBlock(PCSZ pszItemName, const void *pData, ULONG cbData, USHORT usFormat, USHORT fsStatus) {
    std::string item = pszItemName ? pszItemName : "";
    size_t dataAt = sizeof(DDESTRUCT) + item.size() + 1;
    if (dataAt + cbData > 0xffff + (size_t)cbData || dataAt > 0xffff) return nullptr;
    PVOID mem = nullptr;
    if (DosAllocMem(&mem, (ULONG)(dataAt + cbData + 1), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR || !mem)
        return nullptr;
    auto *d = (PDDESTRUCT)mem;
    d->cbData = cbData;
    d->fsStatus = fsStatus;
    d->usFormat = usFormat;
    d->offszItemName = sizeof(DDESTRUCT);
    d->offabData = (USHORT)dataAt;
    std::memcpy((BYTE *)mem + sizeof(DDESTRUCT), item.c_str(), item.size() + 1);
    if (cbData && pData) std::memcpy((BYTE *)mem + dataAt, pData, cbData);
    ((BYTE *)mem)[dataAt + cbData] = 0;
    return d;
}

}  // extern "C"
