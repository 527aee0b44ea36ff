/*
 * Builds the about box from its template.
 */
#include "AboutDlg.h"

#include "res/DialogTemplates.h"
#include "res/resource.h"

// CDialog keeps only a reference: the template must outlive it.
CAboutDlg::CAboutDlg(QWidget *pParent) : CDialog(AboutBoxTemplate(), pParent) {
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
}

CAboutDlg::~CAboutDlg() = default;
