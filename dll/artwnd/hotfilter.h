/* HotFilter commands: the toolbar's parameter text that builds a filter from the selected
 * article (%S subject, %C composer), gives it actions, and runs it once, toggles it in the
 * window's HotFilter list, or adds it to the group's or the global filters. */
#ifndef QUILLET_HOTFILTER_H
#define QUILLET_HOTFILTER_H

#include <pm/os2def.h>
#include <stddef.h>

#include "dblock/filters.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOTFILTER_COMMAND_MAX 255
#define HOTFILTER_VALUE_SIZE 256 /* %S and %C before escaping, NUL included */
#define MAX_HOTFILTERS 255
#define HOTFILTER_DEFAULT_TARGET "Saved Messages"

#define HOTFILTER_ONETIME 0
#define HOTFILTER_TOGGLE 1
#define HOTFILTER_NO_DESTINATION 0
#define HOTFILTER_ADDLOCAL 1
#define HOTFILTER_ADDGLOBAL 2

/* A parsed command. */
typedef struct _HotFilterCommand {
    CHAR expression[FILTER_EXPRESSION_SIZE];
    CHAR target[FILTER_TARGET_SIZE];
    ULONG actions;       /* FilterActionFlags */
    LONG mode;           /* HOTFILTER_ONETIME / HOTFILTER_TOGGLE */
    LONG destination;    /* HOTFILTER_NO_DESTINATION / ADDLOCAL / ADDGLOBAL */
    LONG rebuild;        /* 0 with NOREBUILD */
    LONG editParams;     /* EDITPARAMS or EP was given */
} HotFilterCommand;

/* A group window's HotFilter list, guarded by its own mutex: the main thread changes it, the
 * refilter of an article job copies it. */
typedef struct _HotFilterList {
    HMTX mutex;
    FilterRecord filters[MAX_HOTFILTERS];
    LONG count;
} HotFilterList;

/* 1 when the command's first pass finds EDITPARAMS or EP. */
int HotFilterWantsEdit(const char *command);
/* Second pass: parses the command with the given raw %S and %C values (escaped here). Returns 1,
 * or 0 with the error box's text in error (errorSize bytes). */
int ParseHotFilterCommand(const char *command, const char *subject, const char *composer,
                          HotFilterCommand *cmd, char *error, size_t errorSize);
/* %S: the subject without a leading "Re:" and its blanks; copied into out (size bytes). */
void HotFilterSubjectValue(char *out, size_t size, const char *subject);

int InitHotFilterList(HotFilterList *list);
void DestroyHotFilterList(HotFilterList *list);
/* Removes the identical filter (expression, target and actions) or appends a new one: 1 added,
 * 0 removed, -1 the list is full. */
int ToggleHotFilter(HotFilterList *list, const FilterRecord *filter);
/* Copies up to max filters under the list's mutex; their count. */
LONG CopyHotFilters(HotFilterList *list, FilterRecord *out, LONG max);

/* "Edit HotFilter Parameters": lets the user edit the %S and %C values (HOTFILTER_VALUE_SIZE
 * bytes each) in a modal dialog owned by hwndOwner; 1 on OK (values taken over), 0 on Cancel. */
ULONG EditHotFilterParams(HWND hwndOwner, char *subject, char *composer);
MRESULT HotFilterParamsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Runs a command for the group window; 1 when it queued a job or changed a list. */
ULONG RunHotFilter(HWND hwndClient, const char *command);

#ifdef __cplusplus
}
#endif

#endif
