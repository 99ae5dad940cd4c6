/* Writing stored articles out of a group window: the stored text of an article read from the
 * group's body file, written or appended to a file (save, append, drag to the desktop), and the
 * safe file name an article's subject becomes when it is dragged out. */
#include "artwnd/artwnd.h"

#include <pm/stddlg.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "artwnd/artcmds.h"
#include "dblock/bodies.h"
#include "dblock/headers.h"
#include "dblock/received.h"
#include "dblock/storefiles.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "mime/decoders.h"
#include "mime/mime.h"
#include "profile/filedlg.h"
#include "profile/settings.h"

#include <pm/prf.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

char *ReadStoredArticle(GroupHeaderData *data, const ArticleHeader *h, ULONG *length)
{
    if (!data || !h || !(h->flags & HF_BODY))
        return nullptr;
    FILE *fp = OpenHeaderData(data, "rb", GROUP_FILE_DAT);
    if (!fp)
        return nullptr;
    BYTE head[BODY_ENTRY_HEADER_SIZE];
    BodyEntryHeader e{};
    char *text = nullptr;
    if (std::fseek(fp, (long)h->datOffset, SEEK_SET) == 0 && std::fread(head, 1, sizeof head, fp) == sizeof head) {
        BodyEntryFromBytes(head, &e);
        if (e.number == h->number && !(e.flags & BODY_DEAD)) {
            text = (char *)std::malloc((size_t)e.length + 1);
            if (text) {
                const size_t got = std::fread(text, 1, e.length, fp);
                text[got] = 0;
                *length = (ULONG)got;
            }
        }
    }
    std::fclose(fp);
    return text;
}

/* Whether the stored text of an article shows that the reader changed it on its way in: an
 * attachment replaced by the block that names its file. (Decoded quoted-printable leaves no sign
 * apart from its header, which an article the reader left as it was may carry as well.) */
static bool ChangedOnReceipt(const ArticleHeader *h, const char *text, ULONG length)
{
    if (h->flags & HF_DECODED)
        return true;
    const std::string stored(text, length);
    const std::string block = std::string(MIME_BLOCK_BEGIN) + "\n";
    return stored.rfind(block, 0) == 0 || stored.find("\n" + block) != std::string::npos;
}

/* The file an article is written to. Replaced, it is written beside its place and takes its name
 * once whole, with the old file's permissions (a link is followed to its file); appended to, it
 * is cut back to its old end when the write falls short. Either way a full disk leaves the old
 * file as it was. */
class ArticleFile {
  public:
    ArticleFile(const char *path, ULONG append) : append_(append != 0)
    {
        if (append_) {
            fp_ = std::fopen(path, "ab");
            /* unbuffered: nothing is left to write when the file is closed after a cut */
            if (fp_ && (setvbuf(fp_, nullptr, _IONBF, 0) != 0 || std::fseek(fp_, 0, SEEK_END) != 0 ||
                        (start_ = std::ftell(fp_)) < 0)) {
                std::fclose(fp_);
                fp_ = nullptr;
            }
            return;
        }
        std::string target = path;
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char *real = realpath(path, nullptr)) {
                target = real;
                std::free(real);
            }
        }
        if (!StoreWriteBegin(&writer_, target.c_str()))
            return;
        fp_ = writer_.fp;
        if (stat(target.c_str(), &st) == 0)
            fchmod(fileno(fp_), st.st_mode & 07777);
    }
    bool IsOpen() const { return fp_ != nullptr; }
    bool Write(const void *data, size_t size)
    {
        if (!append_)
            return StoreWrite(&writer_, data, size) != 0;
        return std::fwrite(data, 1, size, fp_) == size;
    }
    /* 1 when the file now holds what was written. */
    bool Close(bool written)
    {
        FILE *fp = fp_;
        if (!fp)
            return false;
        fp_ = nullptr;
        if (!append_) {
            if (written)
                return StoreWriteCommit(&writer_) != 0;
            StoreWriteAbort(&writer_);
            return false;
        }
        if (!written && ftruncate(fileno(fp), start_) != 0)
            LogOut(LOG_ERROR, "[ARTWND] The part of an article written to the end of a file could not be cut off");
        return std::fclose(fp) == 0 && written;
    }

  private:
    bool append_;
    FILE *fp_ = nullptr;
    long start_ = -1;
    StoreWriter writer_{};
};

/* Writes the article to the file as it was received: its received copy where the stored text
 * differs from what arrived, else the stored text with bare LF line ends (every CR dropped). 1
 * when the file was opened and written. *asStored (may be null) is set when the stored text had
 * to be written although the reader had changed it (an article stored by an earlier version). */
static ULONG WriteStoredText(GroupHeaderData *data, ULONG number, const char *file, ULONG mode, bool *asStored)
{
    ULONG ok = 0;
    ArticleHeader *h = FindHeaderByNumber(data, number);
    ULONG rawLength = 0;
    FILE *raw = h && file ? OpenReceivedCopy(data, h, &rawLength) : nullptr;
    if (raw) {
        ArticleFile out(file, mode);
        if (out.IsOpen()) {
            std::vector<char> buffer(BODY_COPY_BUFFER);
            ULONG done = 0;
            bool written = true;
            while (written && done < rawLength) {
                const size_t want = std::min<size_t>(buffer.size(), rawLength - done);
                const size_t got = std::fread(buffer.data(), 1, want, raw);
                written = got == want && out.Write(buffer.data(), got);
                done += (ULONG)got;
            }
            ok = out.Close(written) ? 1 : 0;
        }
        std::fclose(raw);
        if (!ok)
            LogOut(LOG_ERROR, "[ARTWND] Article %lu could not be written to %s", (unsigned long)number, file);
        return ok;
    }
    ULONG length = 0;
    char *text = h ? ReadStoredArticle(data, h, &length) : nullptr;
    if (text && file) {
        if (asStored && ChangedOnReceipt(h, text, length))
            *asStored = true;
        ULONG kept = 0;
        for (ULONG i = 0; i < length; ++i)
            if (text[i] != '\r')
                text[kept++] = text[i];
        ArticleFile out(file, mode);
        if (out.IsOpen())
            ok = out.Close(out.Write(text, kept)) ? 1 : 0;
        if (!ok)
            LogOut(LOG_ERROR, "[ARTWND] Article %lu could not be written to %s", (unsigned long)number, file);
    }
    std::free(text);
    return ok;
}

/* Articles of the running save command or drag written as stored although the reader had
 * changed them. */
static ULONG savedAsStored;

ULONG WriteArticleBody(GroupHeaderData *data, ULONG number, const char *file, ULONG mode)
{
    if (!data)
        return 0;
    bool asStored = false;
    const ULONG ok = WriteStoredText(data, number, file, mode, &asStored);
    savedAsStored += asStored ? 1 : 0;
    UnlockHeaderData(data, __LINE__, __FILE__);
    return ok;
}

void SafeArticleFileName(const char *subject, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    size_t n = 0;
    for (const char *p = subject ? subject : ""; *p && n + 1 < size; ++p) {
        const unsigned char c = (unsigned char)*p;
        /* Separators, control characters and the characters shells and file systems treat
         * specially become '_'. */
        if (c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c))
            out[n++] = '_';
        else
            out[n++] = (char)c;
    }
    out[n] = 0;
    /* No name may walk out of the target directory or hide itself: leading dots and blanks go. */
    size_t lead = 0;
    while (out[lead] == '.' || out[lead] == ' ')
        ++lead;
    if (lead)
        std::memmove(out, out + lead, std::strlen(out + lead) + 1);
    for (char *dots = std::strstr(out, ".."); dots; dots = std::strstr(out, ".."))
        dots[0] = '_';
    if (!out[0])
        std::snprintf(out, size, "article");
}

}

/* ---- Header lines of stored articles and the web search of a thread ------------------------ */

extern "C" void GetBodyHeaderLine(GroupHeaderData *data, LONG article, const char *name, CHAR *out, ULONG size)
{
    ArticleHeader *h = data && article >= 0 ? FindHeaderByNumber(data, (ULONG)article) : nullptr;
    ULONG length = 0;
    char *text = h ? ReadStoredArticle(data, h, &length) : nullptr;
    if (!text || !name || !out || size == 0) {
        std::free(text);
        return;
    }
    const size_t n = std::strlen(name);
    /* Only the header lines count: the search ends at the first empty line. */
    for (char *line = text; line && *line && *line != '\n' && *line != '\r';) {
        char *end = std::strchr(line, '\n');
        if (strncasecmp(line, name, n) == 0) {
            size_t len = (end ? (size_t)(end - line) : std::strlen(line)) - n;
            if (len > 0 && line[n + len - 1] == '\r')
                --len;
            std::snprintf(out, size, "%.*s", (int)len, line + n);
            /* as the reader sees it: encoded words decoded, 8-bit text read in its charset */
            DecodeEncodedWords(out, size, data->key);
            break;
        }
        line = end ? end + 1 : nullptr;
    }
    std::free(text);
}

extern "C" HWND QueryGroupViewer(HWND groupClient)
{
    ArticleWndData *w = ArticleWndRecord(groupClient);
    return w ? w->hwndViewer : NULLHANDLE;
}

extern "C" LONG QueryViewerArticle(HWND viewer)
{
    ArticleWndData *w = ArticleWndRecord(WinQueryWindow(viewer, QW_PARENT));
    return w && w->hwndViewer == viewer ? w->currentNumber : -1;
}

extern "C" void QuerySearchHost(char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    HINI ini = PrfOpenProfile(NULLHANDLE, INI_FILE);
    if (!ini)
        return;
    PrfQueryProfileString(ini, INI_APP, "SEARCH_HOST", "", out, (ULONG)size);
    PrfCloseProfile(ini);
    /* A host name only: anything that could change the URL's meaning makes it unusable. */
    for (const char *p = out; *p; ++p)
        if (!std::isalnum((unsigned char)*p) && *p != '.' && *p != '-' && *p != ':') {
            LogOut(LOG_WARNING, "[ARTWND] The search host setting is not a host name; Explore Thread is off");
            out[0] = 0;
            return;
        }
}

std::string PercentEncode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

/* ---- Save and append commands ----------------------------------------------------------------- */

namespace {
/* The file the save commands wrote to last, for the program's run. */
CHAR lastFilePath[CCHMAXPATH];
} // namespace

extern "C" void BeginArticleWrites(void)
{
    savedAsStored = 0;
}

extern "C" void TellArticlesWrittenAsStored(HWND hwnd)
{
    if (!savedAsStored)
        return;
    char text[512];
    if (savedAsStored == 1)
        std::snprintf(text, sizeof text, "This article was stored");
    else
        std::snprintf(text, sizeof text, "%lu of these articles were stored", (unsigned long)savedAsStored);
    std::strncat(text,
                 " before Quillet/2 kept articles as they were received, so it was saved as stored: each attachment "
                 "is replaced by the lines that name its decoded file, and encoded text is decoded. Articles "
                 "retrieved from now on are saved as they were received.",
                 sizeof text - std::strlen(text) - 1);
    savedAsStored = 0;
    ShowOwnedBox(hwnd, text, "Saved as stored", MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

extern "C" const char *LastArticleFilePath(void)
{
    return lastFilePath;
}

extern "C" void SuggestArticleFilePath(const char *subject, char *out, size_t size)
{
    /* The folder of the last file written, else the user's home (never the data directory the
     * program runs in); the name from the subject, made safe. */
    std::string dir = lastFilePath;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash ? slash : 1);
    if (dir.empty()) {
        const char *home = std::getenv("HOME");
        dir = home && home[0] == '/' ? home : "/";
    }
    char name[CCHMAXPATH];
    SafeArticleFileName(subject, name, sizeof name);
    std::snprintf(out, size, "%s%s%s.txt", dir.c_str(), dir.back() == '/' ? "" : "/", name);
}

extern "C" ULONG SaveArticleToFile(HWND hwnd, TreeItem *row, ULONG append, const char *path)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    if (!w || !row)
        return 1;
    GroupHeaderData *data = nullptr;
    HMTX busy = NULLHANDLE;
    if (LockHeaderData(&data, 1, w->key, &busy, __LINE__, __FILE__) != 1 &&
        !(busy && LockedWait(w->key, "Save Article", busy) && data))
        return 0;
    ArticleHeader *h = FindHeaderByNumber(data, (ULONG)row->user1);
    if (!h || !(h->flags & HF_BODY)) {
        UnlockHeaderData(data, __LINE__, __FILE__);
        return 1;
    }
    CHAR chosen[CCHMAXPATH] = "";
    if (path) {
        std::snprintf(chosen, sizeof chosen, "%s", path);
    } else {
        FILEDLG fd;
        std::memset(&fd, 0, sizeof fd);
        fd.cbSize = sizeof fd;
        fd.fl = FDS_CENTER | FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB;
        fd.pszTitle = (PSZ)(append ? "Append article to..." : "Save article as...");
        if (append && lastFilePath[0])
            std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", lastFilePath);
        else
            SuggestArticleFilePath(HeaderSubject(h), fd.szFullFile, sizeof fd.szFullFile);
        /* The group stays held while the user chooses: the article cannot go away meanwhile. */
        if (!InvokeFileDlg(HWND_DESKTOP, hwnd, &fd) || fd.lReturn != DID_OK || !fd.szFullFile[0]) {
            UnlockHeaderData(data, __LINE__, __FILE__);
            return 0;
        }
        std::snprintf(chosen, sizeof chosen, "%s", fd.szFullFile);
    }
    std::snprintf(lastFilePath, sizeof lastFilePath, "%s", chosen);
    WriteArticleBody(data, (ULONG)row->user1, chosen, append); /* unlocks */
    return 1;
}

extern "C" void SaveSelectedArticles(HWND hwnd, ULONG append)
{
    ArticleWndData *w = ArticleWndRecord(hwnd);
    TreeInfo *info = w && w->hwndTree ? (TreeInfo *)WinQueryWindowPtr(w->hwndTree, 0) : nullptr;
    if (!info)
        return;
    BeginArticleWrites();
    if (info->context) {
        SaveArticleToFile(hwnd, info->context, append, nullptr);
        TellArticlesWrittenAsStored(hwnd);
        return;
    }
    /* The file is asked for once, at the first article that has a stored body; the others are
     * appended to the file chosen now, never to one from an earlier command. */
    std::vector<TreeItem *> rows(info->selection, info->selection + info->selectionCount);
    bool asked = false;
    for (TreeItem *row : rows) {
        if (!asked) {
            GroupHeaderData *data = nullptr;
            LockHeaderData(&data, 0, w->key, nullptr, __LINE__, __FILE__);
            ArticleHeader *h = data ? FindHeaderByNumber(data, (ULONG)row->user1) : nullptr;
            if (!h || !(h->flags & HF_BODY))
                continue;
            if (!SaveArticleToFile(hwnd, row, append, nullptr))
                break;
            asked = true;
            continue;
        }
        std::string path = lastFilePath;
        if (!SaveArticleToFile(hwnd, row, 1, path.c_str()))
            break;
    }
    TellArticlesWrittenAsStored(hwnd);
}
