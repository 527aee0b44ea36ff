#pragma once

#include "Dialog.h"

// The about box: the program icon, the version line and OK. Centred over its parent.
class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *pParent = nullptr);
    ~CAboutDlg() override;
};
