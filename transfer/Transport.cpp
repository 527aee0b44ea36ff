#include "Transport.h"

#include "platform/Database.h"
#include "platform/File.h"
#include "platform/Recordset.h"
#include "platform/UserInterface.h"
#include "xml/XmlProcessor.h"

namespace {

const char kProcessorErrorFormat[] = "%s\nChyba : [%s]";

CString WrapProcessorError(const char *text, const CXmlProcessor &processor) {
    return Format(kProcessorErrorFormat, text, processor.GetErrorText().c_str());
}

} // namespace

bool CTransport::RunFileMode() {
    CWaitCursor wait;
    if (m_strXmlFile.empty()) {
        m_strError = "Není zadán vstupní XML soubor !!!";
        return false;
    }
    CXmlProcessor processor;
    if (!processor.LoadXmlFile(m_strXmlFile)) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        return false;
    }
    CurrentUserInterface().TransformationStarted();
    if (!processor.TransformWithXsltFile(m_strXsltFile)) {
        m_strError = WrapProcessorError("Nepovedlo se transformovat XML !!!", processor);
        return false;
    }
    if (!m_strResultFile.empty() && !WriteWholeFile(m_strResultFile, processor.GetResultText())) {
        m_strError = "Nepovedlo se uložit trasformované XML !!! ";
        return false;
    }
    m_strError = processor.GetResultText();
    return true;
}

bool TrimAndCheckSelect(CString &strSql) {
    // Leading white space. The text is UTF-8, where these bytes are never part of another
    // character.
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    size_t at = 0;
    while (at < strSql.size() && blank(strSql[at]))
        ++at;
    strSql.erase(0, at);
    static const char kSelect[] = "select";
    if (strSql.size() < 6)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        const unsigned char c = static_cast<unsigned char>(strSql[i]);
        // Only ASCII letters can match; a multibyte character's bytes never do.
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
        if (lower != static_cast<unsigned char>(kSelect[i]))
            return false;
    }
    return true;
}

bool CTransport::RunDatabaseMode(CDatabase *pDatabase, CString strTable, CString strSql) {
    if (pDatabase == nullptr || !pDatabase->IsOpen()) {
        m_strError = "Databaze není otevřena !!!";
        return false;
    }
    if (!TrimAndCheckSelect(strSql)) {
        m_strError = "SQL příkaz musí začínat příkazem SELECT!";
        return false;
    }
    CRecordset recordset(pDatabase);
    if (!recordset.Open(AFX_DB_USE_DEFAULT_TYPE, strSql, CRecordset::none)) {
        m_strError = "Nepodařilo se otevřít Recordset !!!";
        return false;
    }
    CXmlProcessor processor;
    if (!processor.BuildXmlDocument(&recordset, strTable)) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        return false;
    }
    CString strXml;
    if (!m_strXmlFile.empty()) {
        CFile file;
        if (!file.Open(m_strXmlFile, CFile::modeCreate | CFile::modeWrite)) {
            m_strError = "Nepovedlo se uložit XML !!! ";
            return false;
        }
        strXml = processor.GetXmlText();
        file.Write(strXml.data(), strXml.size());
        file.Close();
    } else {
        // Without an XML file the text is still made, for the transformation.
        strXml = processor.GetXmlText();
    }
    if (strXml.empty()) {
        // A built document is never an empty text: the writer failed. Say so rather than
        // transform nothing.
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        return false;
    }
    processor.ReleaseDocument();
    CurrentUserInterface().TransformationStarted();
    if (!processor.TransformWithXsltFile(m_strXsltFile)) {
        m_strError = WrapProcessorError("Nepovedlo se transformovat XML !!!", processor);
        return false;
    }
    if (!m_strResultFile.empty() && !WriteWholeFile(m_strResultFile, processor.GetResultText())) {
        m_strError = "Nepovedlo se uložit trasformované XML !!! ";
        return false;
    }
    recordset.Close();
    m_strError = processor.GetResultText();
    return true;
}
