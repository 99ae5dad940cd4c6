/* The saved task queue, OFFLINE.DAT: the queued and running tasks (not posts and mails, which
 * the post queue keeps) written at shutdown and queued again at the next start. Little-endian
 * records {command u32, server u8, size u32, parameter}; a retrieval adds its items and their
 * location lists. A file is read whole and checked before anything is queued: a damaged one is
 * reported and left where it is. */
#include "pcsmgr/pcsmgrint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dblock/storebytes.h"
#include "hdl/hdl.h"
#include "log/log.h"
#include "msgbox/msgbox.h"
#include "resid.h"

/* The retrieval's stored form and back (request.cpp). */
void AppendRequestRecord(const TaskRecord *task, std::vector<BYTE> &out);
/* Parses one stored request at data[at...]; on success the parameter to queue and its size,
 * and at past the record. 0 when the bytes do not form a request. */
int ReadRequestRecord(const BYTE *data, size_t length, size_t *at, ULONG size, void **param, ULONG *paramSize);
void FreeReadRequest(void *param, bool queued);

/* The largest parameter a saved task can have (a group key, a cancel record, a request). */
#define OFFLINE_MAX_PARAM 4096

static bool Saved(LONG command)
{
    return command != CMD_CONNECTING && command != CMD_POST && command != CMD_MAIL;
}

/* Tasks whose parameter is a group key (a string). */
static bool IsGroupTask(ULONG command)
{
    return command == CMD_ALL_HEADERS || command == CMD_NEW_HEADERS || command == CMD_ALL_BODIES ||
           command == CMD_CATCH_UP;
}

/* The tasks a saved queue holds. */
static bool Loadable(ULONG command)
{
    return command == CMD_ALL_HEADERS || command == CMD_NEW_HEADERS || command == CMD_GROUP_LIST ||
           command == CMD_NEW_GROUPS || command == CMD_ALL_BODIES || command == CMD_RETRIEVE ||
           command == CMD_CATCH_UP || command == CMD_CANCEL;
}

static void AppendRecord(std::vector<BYTE> &out, const TaskRecord *t, LONG server)
{
    BYTE head[9];
    PutU32(head, 0, (ULONG)t->command);
    head[4] = (BYTE)server;
    if (t->command == CMD_RETRIEVE) {
        out.insert(out.end(), head, head + 5);
        AppendRequestRecord(t, out);
        return;
    }
    ULONG size = t->param ? (ULONG)t->paramSize : 0;
    PutU32(head, 5, size);
    out.insert(out.end(), head, head + 9);
    if (size)
        out.insert(out.end(), static_cast<const BYTE *>(t->param), static_cast<const BYTE *>(t->param) + size);
}

static bool QueueHasWork(ProcessManagerState *state)
{
    for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s) {
        if (!ServerDefined(s))
            continue;
        for (LONG k = 0; k < TASK_KINDS; ++k)
            for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                if (Saved(t->command))
                    return true;
    }
    for (auto &slot : state->slots)
        if (SlotInUse(&slot) && slot.current && Saved(slot.current->command))
            return true;
    return false;
}

static bool WriteWhole(const char *path, const std::vector<BYTE> &bytes)
{
    std::string temp = std::string(path) + ".new";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    /* on disk before it takes the old file's name, so that a system crash leaves one whole */
    ok = fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temp.c_str(), path) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

extern "C" ULONG ProcessMgrSave(ULONG ask)
{
    ProcessManagerState *state = &PcsState;
    if (Globals.queueSavePolicy == 1 || !state->pool)
        return MBID_YES;
    char text[512] = "";
    WinLoadString(NULLHANDLE, NULLHANDLE, STR_SAVE_TASKS, sizeof text, text);
    {
        PcsLock lock(state);
        if (!QueueHasWork(state))
            return MBID_YES;
    }
    if (ask == 1 && Globals.queueSavePolicy == 2) {
        ULONG answer = ShowOwnedBox(hdlQueryClient(), text, "Queue is not empty",
                                    MB_YESNOCANCEL | MB_QUERY | MB_MOVEABLE);
        if (answer == MBID_CANCEL)
            return MBID_CANCEL;
        if (answer == MBID_NO) {
            int rc = remove(OFFLINE_FILE);
            LogOut(LOG_DEBUG1, "Remove:  %d", rc);
            return MBID_YES;
        }
    }
    std::vector<BYTE> bytes(4, 0);
    ULONG count = 0;
    {
        PcsLock lock(state);
        for (LONG s = 0; s < MAIL_SERVER_SLOT; ++s)
            for (LONG k = 0; k < TASK_KINDS; ++k)
                for (TaskRecord *t = state->head[s][k]; t; t = t->next)
                    if (Saved(t->command)) {
                        AppendRecord(bytes, t, s);
                        ++count;
                    }
        for (auto &slot : state->slots)
            if (SlotInUse(&slot) && slot.current && Saved(slot.current->command)) {
                AppendRecord(bytes, slot.current, slot.current->server);
                ++count;
            }
    }
    PutU32(bytes.data(), 0, count);
    if (!WriteWhole(OFFLINE_FILE, bytes))
        LogOut(LOG_ERROR, "Error opening offline.dat for saving (%s)", strerror(errno));
    return MBID_YES;
}

namespace {
struct LoadedTask {
    ULONG command;
    LONG server;
    void *param;
    ULONG size;
};

void FreeLoaded(std::vector<LoadedTask> &tasks)
{
    for (auto &t : tasks) {
        if (t.command == CMD_RETRIEVE)
            FreeReadRequest(t.param, false);
        else
            free(t.param);
    }
    tasks.clear();
}

/* Every record checked against the file's length; 0 (with what is wrong) when damaged. */
bool ParseOffline(const std::vector<BYTE> &data, std::vector<LoadedTask> &tasks, std::string &why)
{
    if (data.size() < 4) {
        why = "it is shorter than its count";
        return false;
    }
    ULONG count = GetU32(data.data(), 0);
    size_t at = 4;
    for (ULONG i = 0; i < count; ++i) {
        if (data.size() - at < 9) {
            why = "record " + std::to_string(i + 1) + " of " + std::to_string(count) + " is cut short";
            return false;
        }
        LoadedTask t{GetU32(data.data(), at), (LONG)data[at + 4], nullptr, GetU32(data.data(), at + 5)};
        at += 9;
        if (!Loadable(t.command)) {
            why = "record " + std::to_string(i + 1) + " holds an unknown task " + std::to_string(t.command);
            return false;
        }
        if (t.size > OFFLINE_MAX_PARAM || t.size > data.size() - at) {
            why = "record " + std::to_string(i + 1) + " gives a parameter size of " + std::to_string(t.size);
            return false;
        }
        if (t.command == CMD_RETRIEVE) {
            if (!ReadRequestRecord(data.data(), data.size(), &at, t.size, &t.param, &t.size)) {
                why = "record " + std::to_string(i + 1) + " holds a damaged article request";
                return false;
            }
        } else if (t.command == CMD_GROUP_LIST || t.command == CMD_NEW_GROUPS) {
            /* These take no parameter (the queue would keep a pointer to bytes freed below). */
            at += t.size;
            t.size = 0;
        } else if (t.size) {
            if (IsGroupTask(t.command) && !std::memchr(data.data() + at, 0, t.size)) {
                why = "record " + std::to_string(i + 1) + " holds a group name without its end";
                return false;
            }
            t.param = malloc(t.size);
            if (!t.param) {
                why = "out of memory";
                return false;
            }
            std::memcpy(t.param, data.data() + at, t.size);
            at += t.size;
        }
        tasks.push_back(t);
    }
    if (at != data.size()) {
        why = std::to_string(data.size() - at) + " bytes follow the last record";
        return false;
    }
    return true;
}
}  // namespace

extern "C" ULONG ProcessMgrLoad(void)
{
    if (Globals.queueLoadPolicy == 1)
        return 0;
    FILE *f = fopen(OFFLINE_FILE, "rb");
    if (!f)
        return 0;
    std::vector<BYTE> data;
    BYTE buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    bool readError = ferror(f) != 0;
    fclose(f);
    if (Globals.queueLoadPolicy == 2 &&
        QueryResponse(hdlQueryFrame(), "Load saved processes?", STR_LOAD_TASKS) != MBID_YES) {
        remove(OFFLINE_FILE);
        return 0;
    }
    std::vector<LoadedTask> tasks;
    std::string why = "it could not be read";
    if (readError || !ParseOffline(data, tasks, why)) {
        FreeLoaded(tasks);
        LogOut(LOG_ERROR, "[PCSMGR] %s is damaged (%s); no task was loaded and the file is kept", OFFLINE_FILE,
               why.c_str());
        ShowErrorBox("The saved task queue %s is damaged (%s). No task was loaded; the file is kept.",
                     OFFLINE_FILE, why.c_str());
        return 0;
    }
    ULONG queued = 0;
    for (auto &t : tasks) {
        ULONG took = ProcessMgrAddCommand(t.command, t.server, t.param, t.size, 0);
        queued += took ? 1 : 0;
        /* Group commands took their key over (or released it when refused); a queued request's
         * parts belong to the task's copy now; the others were copied. */
        if (t.command == CMD_RETRIEVE)
            FreeReadRequest(t.param, took != 0);
        else if (t.command != CMD_ALL_HEADERS && t.command != CMD_NEW_HEADERS && t.command != CMD_ALL_BODIES &&
                 t.command != CMD_CATCH_UP)
            free(t.param);
        t.param = nullptr;
    }
    remove(OFFLINE_FILE);
    return queued;
}
