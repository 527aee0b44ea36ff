#include "Transport.h"

#include "platform/Database.h"
#include "platform/File.h"
#include "platform/Recordset.h"
#include "platform/ReplaceFile.h"
#include "platform/UserInterface.h"
#include "xml/XmlProcessor.h"

namespace {

const char kProcessorErrorFormat[] = "%s\nChyba : [%s]";

CString WrapProcessorError(const char *text, const CXmlProcessor &processor) {
    return Format(kProcessorErrorFormat, text, processor.GetErrorText().c_str());
}

// An output that is also an input, or the other output, would be overwritten before it is read
// or written over by the other: refused before anything is read or written. The XML file is
// an input in file mode and an output in database mode.
const char *FindSameFile(const CString &strXml, bool bXmlIsOutput, const CString &strXslt,
                         const CString &strResult) {
    if (bXmlIsOutput && IsSameFile(strXml, strXslt))
        return "XML soubor je zároveň XSLT souborem !!!";
    if (IsSameFile(strResult, strXslt))
        return "Výsledný soubor je zároveň XSLT souborem !!!";
    if (IsSameFile(strResult, strXml))
        return "Výsledný soubor je zároveň XML souborem !!!";
    return nullptr;
}

} // namespace

void CTransport::PassStylesheetParams(CXmlProcessor &processor) const {
    for (const auto &param : m_params)
        processor.SetStringParam(param.first, param.second);
}

bool CTransport::RunFileMode() {
    CWaitCursor wait;
    m_strErrorDetail.clear();
    if (m_strXmlFile.empty()) {
        m_strError = "Není zadán vstupní XML soubor !!!";
        return false;
    }
    if (const char *error = FindSameFile(m_strXmlFile, false, m_strXsltFile, m_strResultFile)) {
        m_strError = error;
        return false;
    }
    CXmlProcessor processor;
    PassStylesheetParams(processor);
    if (!processor.LoadXmlFile(m_strXmlFile)) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        m_strErrorDetail = processor.GetErrorDetail();
        return false;
    }
    CurrentUserInterface().TransformationStarted();
    if (!processor.TransformWithXsltFile(m_strXsltFile)) {
        m_strError = WrapProcessorError("Nepovedlo se transformovat XML !!!", processor);
        m_strErrorDetail = processor.GetErrorDetail();
        return false;
    }
    int error = 0;
    if (!m_strResultFile.empty() &&
        !WriteWholeFile(m_strResultFile, processor.GetResultText(), &error)) {
        m_strError = "Nepovedlo se uložit trasformované XML !!! ";
        m_strErrorDetail = DescribeFileError(m_strResultFile, error);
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
    m_strErrorDetail.clear();
    if (pDatabase == nullptr || !pDatabase->IsOpen()) {
        m_strError = "Databaze není otevřena !!!";
        return false;
    }
    if (!TrimAndCheckSelect(strSql)) {
        m_strError = "SQL příkaz musí začínat příkazem SELECT!";
        return false;
    }
    if (const char *error = FindSameFile(m_strXmlFile, true, m_strXsltFile, m_strResultFile)) {
        m_strError = error;
        return false;
    }
    CRecordset recordset(pDatabase);
    if (!recordset.Open(AFX_DB_USE_DEFAULT_TYPE, strSql, CRecordset::none)) {
        m_strError = "Nepodařilo se otevřít Recordset !!!";
        return false;
    }
    CXmlProcessor processor;
    PassStylesheetParams(processor);
    if (!processor.BuildXmlDocument(&recordset, strTable)) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        return false;
    }
    CString strXml;
    if (!m_strXmlFile.empty()) {
        CReplaceFile file;
        if (!file.Open(m_strXmlFile)) {
            m_strError = "Nepovedlo se uložit XML !!! ";
            m_strErrorDetail = DescribeFileError(m_strXmlFile, file.GetOpenError());
            return false;
        }
        strXml = processor.GetXmlText();
        file.Write(strXml.data(), strXml.size());
        // In place now, so the saved XML remains when the transformation fails.
        file.Commit();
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
        m_strErrorDetail = processor.GetErrorDetail();
        return false;
    }
    int error = 0;
    if (!m_strResultFile.empty() &&
        !WriteWholeFile(m_strResultFile, processor.GetResultText(), &error)) {
        m_strError = "Nepovedlo se uložit trasformované XML !!! ";
        m_strErrorDetail = DescribeFileError(m_strResultFile, error);
        return false;
    }
    recordset.Close();
    m_strError = processor.GetResultText();
    return true;
}
