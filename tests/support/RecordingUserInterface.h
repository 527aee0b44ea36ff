#pragma once

#include "xml/engine/XmlUserInterface.h"

#include <string>
#include <vector>

// Keeps everything that would have been shown, in order; for tests.
class CRecordingUserInterface : public CXmlUserInterface {
public:
    struct CShown {
        enum EKind { Message, Error } m_kind;
        std::string m_text;
        std::string m_detail; // messages only
        bool operator==(const CShown &other) const {
            return m_kind == other.m_kind && m_text == other.m_text && m_detail == other.m_detail;
        }
    };

    void ShowMessage(const std::string &text, const std::string &detail) override {
        m_shown.push_back({CShown::Message, text, detail});
    }
    void ShowError(const std::string &text) override {
        m_shown.push_back({CShown::Error, text, {}});
    }
    void BeginWaitCursor() override {
        ++m_waitDepth;
        ++m_waitCount;
    }
    void EndWaitCursor() override { --m_waitDepth; }
    void TransformationMessage(const std::string &text) override { m_messages.push_back(text); }

    std::vector<CShown> m_shown;
    std::vector<std::string> m_messages; // the XSLT library's, in order
    int m_waitDepth = 0;                 // busy cursors shown and not yet removed
    int m_waitCount = 0;                 // busy cursors shown in all
};
