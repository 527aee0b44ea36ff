#pragma once

// The dialog templates: every control with its id, kind, text, place and size in dialog units,
// in the order stored, which is also the tab order. The dialog program builds its windows from
// these; nothing here depends on a toolkit.

#include <vector>

enum class EControlKind {
    Edit,
    ComboBox, // an edit field with a drop-down list of suggestions; the typed text counts
    Static,
    Icon, // shows the program icon at its natural size, whatever the rectangle says
    PushButton,
    DefPushButton,
    CheckBox,
    GroupBox,
};

enum EControlStyle : unsigned {
    StyleNone = 0,
    StyleTabStop = 1u << 0,
    StyleGroup = 1u << 1,
    StylePassword = 1u << 2,
    StyleNoPrefix = 1u << 3,
    StyleReadOnly = 1u << 4, // an edit field that shows a text the user cannot change
    StyleHidden = 1u << 5,   // created hidden; the dialog shows it when it has a use
};

struct CControlTemplate {
    int m_nId;             // -1 for a control that is never looked up
    const char *m_pszName; // the id's name, for finding the control by name; nullptr for -1
    EControlKind m_kind;
    const char *m_pszText;    // UTF-8; empty for none
    int m_x, m_y, m_cx, m_cy; // dialog units
    unsigned m_nStyle;
};

struct CDialogTemplate {
    int m_nId;
    const char *m_pszCaption;
    int m_cx, m_cy;    // dialog units
    bool m_bAppWindow; // a window of its own with a taskbar button, not owned by another window
    std::vector<CControlTemplate> m_controls;
};

const CDialogTemplate &TransportDialogTemplate(); // IDD_TRANSPORT_DIALOG
const CDialogTemplate &AboutBoxTemplate();        // IDD_ABOUTBOX
