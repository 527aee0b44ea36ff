#pragma once

// Resource and control ids of the program's dialogs.

#define IDR_MAINFRAME 128
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TRANSPORT_DIALOG 102
#define IDM_ABOUTBOX 0x0010

#define IDOK 1
#define IDCANCEL 2

#define IDC_XML_FILE 1000
#define IDC_XSLT_FILE 1001
#define IDC_RESULT_FILE 1002
#define IDC_DSN 1003
#define IDC_USER 1004
#define IDC_PASSWORD 1005
#define IDC_SQL 1006
#define IDC_TABLE 1007
#define IDC_FROM_DATABASE 1008
#define IDC_USER_LABEL 1009
#define IDC_DSN_LABEL 1010
#define IDC_PASSWORD_LABEL 1011
#define IDC_SQL_LABEL 1012
#define IDC_TABLE_LABEL 1013
#define IDC_XML_FILE_BROWSE 1014
#define IDC_XSLT_FILE_BROWSE 1015
#define IDC_RESULT_FILE_BROWSE 1016
#define IDC_PROGRESS 1017
// The files a successful transfer wrote, each with the buttons that open it and its folder.
#define IDC_RESULT_PATH_LABEL 1030
#define IDC_RESULT_PATH 1031
#define IDC_RESULT_OPEN 1032
#define IDC_RESULT_FOLDER 1033
#define IDC_XML_PATH_LABEL 1034
#define IDC_XML_PATH 1035
#define IDC_XML_OPEN 1036
#define IDC_XML_FOLDER 1037
