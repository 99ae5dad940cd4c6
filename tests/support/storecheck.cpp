/* Opening a data directory's store as a start does, and checking every store file in it. */
#include "support/storecheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dblock/groupindex.h"
#include "dblock/groupinfo.h"
#include "dblock/grouplist.h"
#include "dblock/headers.h"
#include "dblock/lockdata.h"
#include "dblock/received.h"
#include "dblock/storefiles.h"
#include "dblock/subs.h"
#include "dblock/xref.h"
#include "dynalloc/dynalloc.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "pcsmgr/pcsmgr.h"
#include "postq/postqueue.h"
#include <pm/prf.h>
#include "profile/settings.h"
#include "profile/storedirs.h"

namespace {

// CheckStore opens the store through OpenStoreAt, holds the files of each indexed group against
// one another, adds a line to the report for what it finds and closes the store again. Complaints
// of the loaders take a detour through StoreBoxes, filled by the box hook or by OpenStoreAt
// itself, and join the report at the end. Opening changes state of the whole process: the working
// directory, Globals, Servers and the box hook. Only one former directory is remembered here, so
// each OpenStoreAt needs its CloseStore before the next.
char OldCwd[PATH_MAX];

ULONG RecordStoreBox(PCSZ text, PCSZ, ULONG)
{
    // A null text still counts as a box shown. Answering OK at once lets the loader go on without
    // a user.
    StoreBoxes().push_back(text ? text : "");
    return MBID_OK;
}

long FileSize(const std::string &path)
{
    struct stat st;
    // -1 means no such file, which callers tell apart from an empty file's 0.
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

} // namespace

std::vector<std::string> &StoreBoxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

int OpenStoreAt(const std::string &dataDir, unsigned short nntpPort)
{
    // The pool is set up once per process, however often a store is opened and closed.
    static bool pool = false;
    if (!pool) {
        InitDynAlloc();
        pool = true;
    }
    // The old directory is saved before the change, as CloseStore returns to it. The store's
    // directories set below are relative names, so they land under dataDir.
    if (!getcwd(OldCwd, sizeof OldCwd) || chdir(dataDir.c_str()) != 0)
        return 0;
    /* The store's own complaints go to QUILLET.LOG in the data directory, as in the program. */
    static bool log = false;
    // The flag is set only on success, so a failed attempt is repeated at the next open.
    if (!log)
        log = OpenLogSem() == NO_ERROR;
    BuildDefaultGlobalSettings(&Globals);
    std::strcpy(Globals.articlesDir, "ARTICLES");
    std::strcpy(Globals.headersDir, "HEADERS");
    std::strcpy(Globals.postQueueDir, "POSTQ");
    std::strcpy(Globals.decodeDir, "DECODED");
    Globals.queueSavePolicy = 0;
    Globals.queueLoadPolicy = 0;
    CreateStoreDirectories();
    // Emptied before any loader runs, so the list holds this opening's complaints alone.
    StoreBoxes().clear();
    SetBoxHook(RecordStoreBox);
    StoreOpenRetryDelay = 0;
    ResetPostQueue();
    if (!InitDBLock())
        return 0;
    // The result is turned into a box text so that CheckStore reports it along with the loaders'
    // own complaints.
    if (LoadHeadersIndex() == INDEX_DAMAGED)
        StoreBoxes().push_back(GROUP_INDEX_FILE " is damaged");
    SubsTree *tree = nullptr;
    HEV ev = NULLHANDLE;
    if (LockSubsData(&tree, &ev)) {
        // A missing file is no fault, as a new store has none; only one that exists and does not
        // load is noted.
        if (access(SUBS_FILE, F_OK) == 0 && !LoadSubsFile(tree, SUBS_FILE))
            StoreBoxes().push_back(SUBS_FILE " could not be loaded");
        UnlockSubsData(tree);
    }
    GroupList *list = nullptr;
    if (LockGroupsData(&list, &ev)) /* loads GROUPS.DAT */
        UnlockGroupsData(list);
    // The servers are described before ProcessMgrLoad, because loaded tasks may start at once on a
    // server that is online.
    std::memset(Servers, 0, sizeof Servers);
    for (LONG s : {0, 3, MAIL_SERVER_SLOT})
        Servers[s].flags = SERVER_DEFINED;
    std::strcpy(Servers[0].host, "127.0.0.1");
    Servers[0].port = nntpPort;
    for (ULONG &n : Servers[0].maxConnections)
        n = 1;
    std::memset(ServerOnline, 0, sizeof ServerOnline);
    ServerOnline[0] = nntpPort != 0;
    InitPcsMgr();
    ProcessMgrCreate();
    ProcessMgrLoad();
    LoadPostQueue();
    return 1;
}

void CloseStore()
{
    // The task manager goes first, since its connections work on the store that DeInitDBLock takes
    // away.
    ProcessMgrDestroy();
    DeInitDBLock();
    SetBoxHook(nullptr);
    // An empty OldCwd means no directory was ever saved, so there is nothing to return to.
    if (OldCwd[0] && chdir(OldCwd) != 0)
        std::perror("chdir");
}

bool CheckStore(const std::string &dataDir, std::string &report, std::map<std::string, CheckedGroup> *groups)
{
    // Faults are appended and the result is report.empty(), so the caller must pass an empty
    // string: text left from an earlier check would make this one fail.
    auto fault = [&](const std::string &what) { report += what + "\n"; };
    if (!OpenStoreAt(dataDir)) {
        fault("the store could not be opened in " + dataDir);
        return false;
    }
    /* The settings the program writes at its exit: whole, with every server and the globals. */
    if (access(INI_FILE, F_OK) == 0) {
        HINI hini = PrfOpenProfile(NULLHANDLE, INI_FILE);
        if (!hini) {
            fault(std::string(INI_FILE " does not open (error ") + std::to_string(PrfQueryLastError()) + ")");
        } else {
            // The sizes start at 0 and must match exactly, so a missing key, a short record and a
            // longer one all count as a fault.
            ULONG globals = 0, servers = 0;
            if (!PrfQueryProfileSize(hini, INI_APP, INI_KEY_GLOBALS, &globals) || globals != sizeof(GlobalSettings) ||
                !PrfQueryProfileSize(hini, INI_APP, INI_KEY_SERVERS, &servers) || servers != sizeof Servers)
                fault(INI_FILE " lacks its settings or holds them cut short");
            PrfCloseProfile(hini);
        }
    }
    /* Every group the index names: its files, its header records against its XRF and DAT. */
    for (ULONG i = 0; i < GroupIndexCount(); i++) {
        std::string key = GroupIndexAt(i)->key;
        std::string name = GroupKeyName(key.c_str());
        char path[STORE_PATH_MAX];
        if (!GroupFilePath(key.c_str(), GROUP_FILE_IDX, path, sizeof path) || FileSize(path) < 0) {
            fault(name + ": the index names a header file that is not there");
            continue;
        }
        /* Loading comes first, as at a start: it finishes a replacement a crash cut short. */
        GroupHeaderData *d = nullptr;
        // From here on the group stays locked until UnlockHeaderData at the end of the round; the
        // checks below may leave their own loops but must not skip that call.
        if (LockHeaderData(&d, 1, key.c_str(), nullptr, __LINE__, __FILE__) != 1 || !d) {
            fault(name + ": its header file does not load");
            continue;
        }
        // Indexed by the GROUP_FILE_ types; -1 stands for a file that is missing or has no path.
        long size[4];
        for (int type = 0; type < 4; type++) {
            bool named = GroupFilePath(key.c_str(), type, path, sizeof path);
            size[type] = named ? FileSize(path) : -1;
            if (named && FileSize(std::string(path) + ".NEW") >= 0)
                fault(name + ": a half-done replacement " + path + ".NEW is left after loading");
        }
        // This is a count of bytes, not of records: a file of GROUPINFO_SIZE + 2 *
        // HEADER_RECORD_SIZE bytes gives 2 * HEADER_RECORD_SIZE, and the division further down
        // makes it 2. A file with only its head gives 0.
        long records = size[GROUP_FILE_IDX] > GROUPINFO_SIZE ? size[GROUP_FILE_IDX] - GROUPINFO_SIZE : 0;
        if (size[GROUP_FILE_IDX] < GROUPINFO_SIZE || records % HEADER_RECORD_SIZE != 0)
            fault(name + ": its header file ends inside a record (" + std::to_string(size[GROUP_FILE_IDX]) +
                  " bytes)");
        std::vector<BYTE> xrf;
        if (size[GROUP_FILE_XRF] > 0 && GroupFilePath(key.c_str(), GROUP_FILE_XRF, path, sizeof path)) {
            std::ifstream in(path, std::ios::binary);
            xrf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // The size becomes the number of bytes really read, so the bounds test below matches
            // the buffer it protects.
            size[GROUP_FILE_XRF] = (long)xrf.size();
        }
        if ((long)d->info.headerCount != records / HEADER_RECORD_SIZE)
            fault(name + ": its head counts " + std::to_string(d->info.headerCount) + " headers, the file holds " +
                  std::to_string(records / HEADER_RECORD_SIZE));
        for (ULONG h = 0; h < d->info.headerCount; h++) {
            // Record 0 belongs right behind the head and record 2 at GROUPINFO_SIZE + 2 *
            // HEADER_RECORD_SIZE. The first mismatch ends the loop, as one shifted record usually
            // shifts all that follow.
            if (d->headers[h]->idxOffset != GROUPINFO_SIZE + h * HEADER_RECORD_SIZE) {
                fault(name + ": header record " + std::to_string(h) + " (article " +
                      std::to_string(d->headers[h]->number) + ") names another place as its own");
                break;
            }
        }
        for (ULONG h = 0; h < d->info.headerCount; h++) {
            const ArticleHeader *a = d->headers[h];
            // A negative offset means the article has no XRF record; neither of the tests below it
            // runs for such an article.
            if (a->xrfOffset < 0)
                continue;
            // This must come before the head is decoded, which reads from the buffer at that
            // offset. With no XRF file the size is -1 and every offset fails here.
            if ((long)a->xrfOffset + XREF_HEAD_SIZE > size[GROUP_FILE_XRF]) {
                fault(name + ": article " + std::to_string(a->number) + " points behind its XRF file");
                break;
            }
            XrefRecord r;
            XrefHeadFromBytes(xrf.data() + a->xrfOffset, &r);
            // The marker shows that a record begins here, the number that it is this article's and
            // not a neighbour's.
            if (r.marker != XREF_MARKER || r.number != a->number) {
                fault(name + ": article " + std::to_string(a->number) + " points at another XRF record");
                break;
            }
            // An offset equal to the size is already outside: in a DAT of 100 bytes, 99 passes and
            // 100 does not.
            if ((a->flags & HF_BODY) && (long)a->datOffset >= size[GROUP_FILE_DAT]) {
                fault(name + ": article " + std::to_string(a->number) + " points behind its DAT file");
                break;
            }
        }
        /* Received copies: only of articles with a stored body, each belonging to that body. */
        char folder[STORE_PATH_MAX];
        if (ReceivedFolderPath(key.c_str(), folder, sizeof folder) && std::filesystem::is_directory(folder)) {
            for (const auto &e : std::filesystem::directory_iterator(folder)) {
                const std::string file = e.path().filename().string();
                // Only names made of digits reach std::stoul, which would read "12.tmp" as 12 and
                // throw on a name without a leading number.
                const bool number = !file.empty() && file.find_first_not_of("0123456789") == std::string::npos;
                const ArticleHeader *a = number ? FindHeaderByNumber(d, std::stoul(file)) : nullptr;
                ULONG length = 0;
                // A name that is no number, an unknown article and a copy that does not open all
                // end as a null pointer and share one fault line.
                FILE *copy = a ? OpenReceivedCopy(d, a, &length) : nullptr;
                if (copy)
                    std::fclose(copy);
                else
                    fault(name + ": the received copy " + file + " belongs to no stored body");
            }
        }
        if (groups) {
            // The entry is made here, so groups skipped above for a missing or unloadable header
            // file do not appear in the map.
            CheckedGroup &g = (*groups)[name];
            g.headers = d->info.headerCount;
            for (ULONG h = 0; h < d->info.headerCount; h++)
                if ((long)d->headers[h]->number > g.high)
                    g.high = (long)d->headers[h]->number;
        }
        UnlockHeaderData(d, __LINE__, __FILE__);
    }
    // Read after the groups, so boxes shown while they were loading count as well.
    for (const std::string &box : StoreBoxes())
        fault("a loader complained: " + box);
    CloseStore();
    return report.empty();
}
