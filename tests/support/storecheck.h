/* The whole store of a data directory opened and checked as a start of the program opens it:
 * every store file read with the store's own loaders, and the group files held against one
 * another. Used by the crash test after each kill, and by the store driver it kills. */
#ifndef TESTS_SUPPORT_STORECHECK_H
#define TESTS_SUPPORT_STORECHECK_H

#include <map>
#include <string>
#include <vector>

/* Makes dataDir the working directory, sets the store's directories and opens the store there:
 * HEADERS.IDX, SUBS.DAT, GROUPS.DAT, OFFLINE.DAT and POST.DAT are loaded as at a start. News
 * server 0 is 127.0.0.1 at nntpPort, online when the port is not 0 (the loaded tasks then start);
 * news server 3 and the mail server are defined and offline. Boxes the loaders would show are
 * recorded (StoreBoxes) instead. 0 when the store cannot be set up. */
int OpenStoreAt(const std::string &dataDir, unsigned short nntpPort = 0);
/* Gives the store back and returns to the working directory OpenStoreAt found. */
void CloseStore();
/* The texts of the boxes shown since OpenStoreAt. */
std::vector<std::string> &StoreBoxes();

/* What CheckStore found of one group. */
struct CheckedGroup {
    unsigned long headers = 0; /* headers loaded from its IDX */
    long high = -1;            /* the highest article number stored */
};

/* Loads every store file of dataDir (in this process, the store closed before and after) and
 * checks them: each loads without a complaint; QUILLET.INI, when there, opens and holds the
 * whole globals and servers records; HEADERS.IDX names only group files that exist;
 * each group's IDX holds whole records, as many as its head counts (or more, when the process
 * died between an append and its count), each naming its own place, every header's cross-reference offset leads to its own
 * record of the XRF, every stored body's offset points inside the DAT, and every received copy belongs
 * to a stored body of its group. Each fault found is a line of report; true when there is none.
 * groups (may be null) receives what was found per group name. */
bool CheckStore(const std::string &dataDir, std::string &report,
                std::map<std::string, CheckedGroup> *groups = nullptr);

#endif
