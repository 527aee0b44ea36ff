#include "Transport.h"

#include "platform/Database.h"
#include "platform/File.h"
#include "platform/Recordset.h"
#include "platform/UserInterface.h"
#include "xml/DocumentWriter.h"
#include "xml/XmlProcessor.h"

#include <cwchar>
#include <cwctype>
#include <memory>

namespace {

const char kProcessorErrorFormat[] = "%s\nChyba : [%s]";

CString WrapProcessorError(const char *text, const CXmlProcessor &processor) {
    return Format(kProcessorErrorFormat, text, processor.GetErrorText().c_str());
}

// The XML file as a sink for the document's text. It is opened (created or truncated) with
// the first piece of text, so a document refused while its first piece is still being made
// leaves the file as it was, as when the whole text was made before the file was opened. When
// the open fails, nothing more is written and Close says so.
class CXmlFileSink : public CByteSink {
public:
    explicit CXmlFileSink(CString strPath) : m_strPath(std::move(strPath)) {}

    void Write(const void *buffer, size_t count) override {
        if (m_bFailed)
            return;
        if (!m_bOpen) {
            if (!m_file.Open(m_strPath, CFile::modeCreate | CFile::modeWrite)) {
                m_bFailed = true;
                return;
            }
            m_bOpen = true;
        }
        m_file.Write(buffer, count);
    }
    // False when the file could not be opened.
    bool Close() {
        if (m_bOpen)
            m_file.Close();
        return !m_bFailed;
    }

private:
    CString m_strPath;
    CFile m_file;
    bool m_bOpen = false;
    bool m_bFailed = false;
};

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
    // Leading white space, character by character in the locale's character set.
    std::mbstate_t state{};
    size_t at = 0;
    while (at < strSql.size()) {
        wchar_t wc = 0;
        std::mbstate_t probe = state;
        const size_t used = std::mbrtowc(&wc, strSql.data() + at, strSql.size() - at, &probe);
        if (used == 0 || used > strSql.size() - at)
            break;
        if (wc != L' ' && wc != L'\t' && wc != L'\n' && wc != L'\v' && wc != L'\f' && wc != L'\r')
            break;
        state = probe;
        at += used;
    }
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
    // The XML file is written as the rows arrive; the transformation reads the rows' tree.
    std::unique_ptr<CXmlFileSink> pXmlFile;
    if (!m_strXmlFile.empty())
        pXmlFile = std::make_unique<CXmlFileSink>(m_strXmlFile);
    if (!processor.BuildSourceTree(&recordset, strTable, pXmlFile.get())) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        return false;
    }
    if (pXmlFile && !pXmlFile->Close()) {
        m_strError = "Nepovedlo se uložit XML !!! ";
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
    recordset.Close();
    m_strError = processor.GetResultText();
    return true;
}
