/* The settings notebooks: the program notebook (26 pages over GlobalSettings and the server
 * table) and its framework of page rows, the page messages, and the pieces the group notebook
 * shares (page kit, filter and heading pages, twin tables of the group default pages). */
#ifndef QUILLET_NOTEBOOK_H
#define QUILLET_NOTEBOOK_H

#include <pm/os2def.h>
#include <pm/win.h>

#include "dblock/filters.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Private messages of the page dialogs. */
#define WM_STOREPAGE (WM_USER + 1)      /* store the controls into the settings */
#define WM_REFRESHFILTERS (WM_USER + 2) /* mp1: a FilterRecord to append and select */
#define WM_NOTEBOOKFOCUS (WM_USER + 101)
#define WM_FIELDENTER (WM_USER + 900)   /* mp1: the entry field in which Enter was pressed */
#define WM_PAGEINIT (WM_USER + 901)     /* program pages: finish filling after creation */
#define WM_GROUPPAGEINIT (WM_USER + 902)
#define WM_COLORPAGEINIT (WM_USER + 100)
#define WM_WIZARDFOCUS (WM_USER + 503)

/* Dialog ids of the notebooks themselves. */
#define DLG_SETTINGSNOTEBOOK 998
#define DLG_SETTINGSNOTEBOOK_OLD 31
#define DLG_GROUPNOTEBOOK 8
#define DLG_GROUPNOTEBOOK_OLD 32
#define DLG_FILTERWIZARD 19
#define DID_NOTEBOOK 999
#define DID_APPLY 1000
#define DID_NBHELP 1001

#define TAB_MAJOR 0x40
#define TAB_MINOR 0x80

/* One page of a notebook: static, but for the page window, which is kept current (0 whenever
 * no page dialog of the row exists). */
typedef struct _SettingsPageRow {
    PFNWP proc;
    HWND page;
    const char *status;
    const char *tab;
    ULONG dialog;
    ULONG tabKind;
    ULONG help;
} SettingsPageRow;

#define PROGRAM_PAGES 26
extern SettingsPageRow ProgramPageTable[PROGRAM_PAGES];
/* 1 while the program notebook exists. */
extern ULONG SettingsNotebookOpen;

MRESULT SettingsNotebookDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Runs the program notebook modally over the owner: 1 after OK, 0 after Cancel. */
ULONG OpenSettingsNotebook(HWND owner);
/* The notebook dialog id for this system: the new look from version 20.40 on. */
ULONG ChooseNotebookDialog(ULONG newId, ULONG oldId);
/* The same for a given version, compared as a number (21.0 is later than 20.40). */
ULONG NotebookDialogForVersion(ULONG major, ULONG minor, ULONG newId, ULONG oldId);

/* Shared by both notebooks. */
ULONG InsertNotebookPage(HWND dialog, SettingsPageRow *row, ULONG index, PVOID createParam);
ULONG SizeNotebookTabs(HWND book, const SettingsPageRow *rows, ULONG count);
ULONG HandleNotebookPageSelected(HWND dialog, SettingsPageRow *rows, ULONG count, USHORT id, USHORT code,
                                 MPARAM data, HWND *helpPage, PVOID createParam);
/* Sends WM_STOREPAGE to every live page of the table, in table order; rows whose page has gone
 * are cleared and skipped. */
void StoreNotebookPages(SettingsPageRow *rows, ULONG count);
/* Forgets every page window of the table (the notebook is going away). */
void ForgetNotebookPages(SettingsPageRow *rows, ULONG count);

/* Page helpers. */
MRESULT EnterKeySubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SubclassEnterKey(HWND page, ULONG id);
void SelectListItemByHandle(HWND list, ULONG_PTR value);

/* Filter pages (global and group) and the folder-list helpers. */
MRESULT FiltersPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT FilterConditionDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG IsCrosspostCondition(const char *text);
void FillFolderList(HWND list, const char *first);
ULONG SelectFolderInList(HWND list, const char *folder);
/* The expression the wizard's conditions make; 0 when it would not fit (nothing is written). */
typedef struct _FilterWizardData {
    ULONG linesEqualOn;
    LONG linesEqual;
    ULONG linesLessOn;
    LONG linesLess;
    ULONG linesMoreOn;
    LONG linesMore;
    ULONG subjectOn;
    CHAR subject[255];
    ULONG composerOn;
    CHAR composer[255];
    ULONG groupsOn;
    CHAR groups[255];
    ULONG crosspostsOn;
    CHAR crossposts[255];
    CHAR destination[255];
    ULONG actions;
    ULONG cancelled;
} FilterWizardData;
ULONG BuildWizardExpression(const FilterWizardData *wizard, char *out, size_t size);
/* Accepts a filter expression: not empty and of valid syntax (the language's own box otherwise). */
ULONG CheckFilterExpression(const char *expression, ULONG report);

/* Heading pages. */
MRESULT HeadingsPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ULONG ValidateHeaderLine(HWND owner, const char *text);

#ifdef __cplusplus
}
#endif

#endif
