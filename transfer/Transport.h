#pragma once

#include "platform/String.h"

class CDatabase;

// One transfer: the three paths, and after a run its outcome text.
class CTransport {
public:
    CTransport() = default;
    virtual ~CTransport() = default;

    void SetXmlFile(CString strXmlFile) { m_strXmlFile = std::move(strXmlFile); }
    void SetXsltFile(CString strXsltFile) { m_strXsltFile = std::move(strXsltFile); }
    void SetResultFile(CString strResultFile) { m_strResultFile = std::move(strResultFile); }
    CString GetErrorText() const { return m_strError; }

    // Transforms the XML file with the stylesheet and writes the result file.
    bool RunFileMode();
    // Runs the SELECT statement on the open connection, builds and saves the XML, transforms
    // it and writes the result file.
    bool RunDatabaseMode(CDatabase *pDatabase, CString strTable, CString strSql);

private:
    CString m_strXmlFile;
    CString m_strXsltFile;
    CString m_strResultFile;
    CString m_strError;
};

// True when the statement, after leading white space, begins with SELECT in any letter case.
// Removes that white space from `strSql`.
bool TrimAndCheckSelect(CString &strSql);
