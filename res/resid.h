/* Numeric ids of the library's resources, shared by the resource script and the code. */
#ifndef RES_RESID_H
#define RES_RESID_H

#define IDB_QUILLET 1 /* the program's bitmap: a quill and an ink pot, 32 x 32 */

/* Core services: the locked-header dialog, the server error dialog, the semaphore monitor. */
#define DLG_HEADERLOCKED 50
#define DID_LOCKED_GROUPLABEL 101
#define DID_LOCKED_GROUP 102
#define DID_LOCKED_OPLABEL 103
#define DID_LOCKED_OPERATION 104
#define DID_LOCKED_TEXT 105

#define DLG_SERVERERROR 53
#define DID_SERVERERR_SERVERLABEL 101
#define DID_SERVERERR_GROUPLABEL 102
#define DID_SERVERERR_ERRORLABEL 103
#define DID_SERVERERR_SERVER 104
#define DID_SERVERERR_GROUP 105
#define DID_SERVERERR_TEXT 106
#define DID_HELPBUTTON 998

#define DLG_SEMMONITOR 55
#define DID_SEMMON_GROUP 101
#define DID_SEMMON_LIST 102
#define DID_SEMMON_WRITE 103

/* Article processing: the HotFilter parameters dialog. */
#define DLG_HOTFILTERPARAMS 42
#define DID_HOTPARAM_SUBJECTLABEL 101
#define DID_HOTPARAM_SUBJECT 102
#define DID_HOTPARAM_COMPOSERLABEL 103
#define DID_HOTPARAM_COMPOSER 104

/* Help: the program's help table, its subtables and the general panels of QUILLET.HLP. */
#define HLP_MAIN 1000
#define HLP_SUB_SERVERERROR 1001
#define HLP_SUB_HEADERLOCKED 1002
#define HLP_PANEL_GENERAL 1000
#define HLP_PANEL_SERVERERROR 1001
#define HLP_PANEL_HEADERLOCKED 1002

/* The message string table. */
#define STR_GROUPLIST_BUSY 15000
#define STR_GROUPDATA_LOCKED 15001
#define STR_NEWS_DNS_FAILED 15003
#define STR_SAVE_TASKS 15005
#define STR_LOAD_TASKS 15006
#define STR_INVALID_FOR_GROUP 15007
#define STR_BAD_PASSWORD 15009
#define STR_ACCESS_DENIED 15010
#define STR_NEED_AUTH 15011
#define STR_MAIL_DNS_FAILED 15012
#define STR_MAIL_CONNECT 15013
#define STR_CONNECT_FAILED 15014
#define STR_POST_FAILED 15015
#define STR_SEND_ERROR 15016
#define STR_RECEIVE_FULL 15017
#define STR_RECV_ERROR 15018
#define STR_FILE_NOT_FOUND 15019
#define STR_POSTING_NOT_ALLOWED 15020
#define STR_NO_SUCH_GROUP 15021
#define STR_SERVER_ERROR 15022

/* The tree control and the field bar (res/tree.rc): expand boxes 12 x 12, sort marks 10 x 10,
 * the seven drag pointers (25000 to 25006, in this order) and the column-sizing pointer. */
#define IDB_TREE_COLLAPSED 24018
#define IDB_TREE_EXPANDED 24019
#define IDB_SORT_UP 20145
#define IDB_SORT_DOWN 20146
#define IDP_DRAG_BOOK 25000
#define IDP_DRAG_LOCALGROUP 25001
#define IDP_DRAG_GROUP 25002
#define IDP_DRAG_ARTICLE 25003
#define IDP_DRAG_SERVER 25004
#define IDP_DRAG_ARTICLES 25005
#define IDP_DRAG_TASK 25006
#define IDP_COLUMN_SIZE 830

/* The custom controls (res/controls.rc): the viewer's link pointer, the status panel's lamps
 * (20 x 20: the mask, offline, some online, all online) and the editors' Find dialog. */
#define IDP_EMLS_LINK 832
#define IDB_PANEL_MASK 24024
#define IDB_PANEL_OFFLINE 24023
#define IDB_PANEL_MIXED 24022
#define IDB_PANEL_ONLINE 20153
#define DLG_EDITORFIND 1300
#define DID_FIND_TEXT 1301
#define DID_FIND_MATCHCASE 1302
#define DID_FIND_LABEL 1303
#define HLP_PANEL_EDITORFIND 10580

/* Task manager: the Queue Manager and Connections Manager popup menus and their items. */
#define MENU_QUEUE_MANAGER 16000
#define MENU_CONNECTIONS_MANAGER 23000
#define IDM_MOVE 16011
#define IDM_MOVE_UP 16009
#define IDM_MOVE_DOWN 16010
#define IDM_MOVE_TOP 16012
#define IDM_MOVE_BOTTOM 16013
#define IDM_TRANSFER_POST 16024
#define IDM_TRANSFER_FIRST 16025
#define IDM_EXECUTE_NOW 16014
#define IDM_STOP_TASK 18021
#define IDM_KILL_TASK 16001
#define IDM_KILL_ALL_TASKS 16017
#define IDM_NEW_ARTICLE_CONN 16765
#define IDM_NEW_BINARY_CONN 16766
#define IDM_NEW_POST_CONN 16767
#define IDM_NEW_MISC_CONN 16764
#define IDM_TERMINATE_CONN 23001

#endif
