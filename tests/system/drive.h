// The scripted user of the system tests (driver.cpp): what its scenarios share.
#ifndef TESTS_SYSTEM_DRIVE_H
#define TESTS_SYSTEM_DRIVE_H

#include <functional>
#include <string>
#include <vector>

#include <pm/win.h>

struct _TreeItem;

namespace drive {

// A line of the report.
void Report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reports "ok what" or "FAIL what"; returns ok.
bool Check(bool ok, const std::string &what);
bool Failed();
std::string Env(const char *name, const char *fallback = "");
std::vector<std::string> Split(const std::string &text, char sep);
// Waits until pred holds (seconds: 0 for the usual bound of one step) and reports the result.
bool WaitFor(const std::function<bool()> &pred, const std::string &what, double seconds = 0);
// The usual bound of one step, in seconds (QUILLET_DRIVE_STEP_SECONDS).
double StepSeconds();
// Runs fn on the program's main thread (sent to the control panel's client) and returns after it.
void OnMain(const std::function<void()> &fn);
// pred's value, computed on the main thread: for what the program's main thread changes (the
// settings, the online states), which this thread must not read while it does.
bool OnMainHolds(const std::function<bool()> &pred);
// Waits until the main thread has taken every message posted to it before this call (a sent
// message, as OnMain sends, overtakes them); false after the step's bound.
bool AfterPostedMessages();
HWND Client();
// A menu command posted to the control panel's client, as choosing the item does.
void Command(USHORT id);
// No task queued or running on any server, no group data worker and no article job.
bool QueueIdle();
// The rows of a tree in whole-tree order, collapsed branches included. Main thread only.
std::vector<struct _TreeItem *> Rows(HWND tree);
// The group name of an All Groups or New Groups row ("" for a hierarchy row). Main thread only.
std::string ListRowGroup(struct _TreeItem *row);

struct SubsRow {
    int level;
    std::string text, key;
    long user1;
    std::string total, unread;
};
std::vector<SubsRow> SubsRows();
// A Subscriptions row's text shows the group name (alone or followed by its server's alias).
bool RowShows(const std::string &text, const std::string &name);
const SubsRow *FindSubsRow(const std::vector<SubsRow> &rows, const std::string &text);
// The next `times` message boxes titled title are answered with button (an MBID_* value).
void ScriptBox(const char *title, ULONG button, ULONG times = 1);

struct Scenario {
    std::function<void()> before;  // in the constructor, before the program starts
    std::function<void()> run;     // on the driver's thread once the control panel is up
    bool settle = true;            // run waits until the start's own work is done
};
void AddScenario(const char *name, Scenario scenario);

// A key sent to a window as WM_CHAR (vk VK_*, ch the character or 0, extra KC_CTRL and such).
void Key(HWND hwnd, USHORT vk, USHORT ch, USHORT extra = 0);
// Chooses the Subscriptions tree's rows showing these texts (the first one alone, then the
// others added); true when every text had a row.
bool SelectSubsRows(const std::vector<std::string> &texts);
// The key of a group subscribed once: its id byte 1, then its name.
std::string KeyOf(const std::string &group);
// Opens a subscribed group's window as a user does (its row chosen, Enter); its client or 0.
// settle: also wait until the work the opening starts (new headers, the rebuilt tree) is done.
HWND OpenGroupWindow(const std::string &group, bool settle = true);
// The rows of a group window's header tree (collapsed threads included).
struct ArticleRow {
    struct _TreeItem *row;
    ULONG number;
    ULONG flags;
};
std::vector<ArticleRow> ArticleRows(HWND client);

// Every news server is offline.
bool AllOffline();
// A new post to the group of a group window: its post window opened (Post an article), the subject
// and text typed and Send chosen; true once the window has closed.
bool PostFromGroupWindow(HWND client, const std::string &subject, const std::string &text);

// Each scenario file registers its scenarios here.
void RegisterSetupScenarios();
void RegisterReadScenarios();
void RegisterAnswerScenarios();
void RegisterOfflineScenarios();
void RegisterSettingsScenarios();
void RegisterStressScenarios();

}  // namespace drive

#endif
