// Control identifiers, grouped by dialog. Nothing else lives here.
#pragma once

// MAINDIALOG
#define IDC_DEST_EDIT 101
#define IDC_DEST_LABEL 100
#define IDC_ABOUT 103
#define IDC_OVERWRITE_FRAME 104
#define IDC_PENDING_LIST 301
#define IDC_NAME_COPY_LIST 302
#define IDC_OVERWRITE 501
#define IDC_SKIP 502
#define IDC_ASK 503
#define IDC_STATUS 601
#define IDC_BROWSE 775
#define IDC_RUN_CHECK 1007
// FILEEXIST
#define IDC_QUESTION 101
#define IDC_DONT_ASK 401
// PASSWD
#define IDC_PASSWORD 101
#define IDC_PASSWORD_NOTE 102
// DLGNEW
#define IDC_CURRENT_DIR 3001
#define IDC_NEW_NAME 3002
// the button added to the shell's folder browser
#define IDC_NEW_BUTTON 1277
