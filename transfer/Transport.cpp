#include "Transport.h"

#include "platform/DataSources.h"
#include "platform/Database.h"
#include "platform/Exceptions.h"
#include "platform/Path.h"
#include "platform/Recordset.h"
#include "platform/ReplaceFile.h"
#include "platform/RunContext.h"
#include "xml/document/DocumentWriter.h"
#include "xml/engine/XmlProcessor.h"
#include "xml/engine/XmlUserInterface.h"

#include <cstring>

namespace {

const char kProcessorErrorFormat[] = "%s\nChyba : [%s]";

// The line before the driver's own words when the statement fails, as it runs or as its rows
// are read.
const char kStatementErrorLine[] = "Chyba při provádění SQL příkazu:";

CString WrapProcessorError(const char *text, const CXmlProcessor &processor) {
    return Format(kProcessorErrorFormat, text, processor.GetErrorText().c_str());
}

// An output that is also an input, or the other output, would be overwritten before it is read
// or written over by the other: refused before anything is read or written. The XML file is
// an input in file mode and an output in database mode, where the SQL file and the database
// itself, when it is a file, are inputs too. Two outputs into one stream would give its
// reader the XML document and the result one after the other.
const char *FindSameFile(const CString &strXml, bool bXmlIsOutput, const CString &strXslt,
                         const CString &strResult, const CString &strSqlFile = CString(),
                         const CString &strDatabaseFile = CString()) {
    if (bXmlIsOutput && IsSameFile(strXml, strXslt))
        return "XML soubor je zároveň XSLT souborem !!!";
    if (IsSameFile(strResult, strXslt))
        return "Výsledný soubor je zároveň XSLT souborem !!!";
    if (IsSameFile(strResult, strXml) || (bXmlIsOutput && IsSameStream(strResult, strXml)))
        return "Výsledný soubor je zároveň XML souborem !!!";
    if (bXmlIsOutput && IsSameFile(strXml, strSqlFile))
        return "XML soubor je zároveň SQL souborem !!!";
    if (IsSameFile(strResult, strSqlFile))
        return "Výsledný soubor je zároveň SQL souborem !!!";
    if (bXmlIsOutput && IsSameFile(strXml, strDatabaseFile))
        return "XML soubor je zároveň souborem databáze !!!";
    if (IsSameFile(strResult, strDatabaseFile))
        return "Výsledný soubor je zároveň souborem databáze !!!";
    return nullptr;
}

// The XML file as the document writer's sink.
class CReplaceFileSink : public CByteSink {
public:
    explicit CReplaceFileSink(CReplaceFile &file) : m_file(file) {}
    void Write(const void *buffer, size_t count) override { m_file.Write(buffer, count); }

private:
    CReplaceFile &m_file;
};

} // namespace

// The result file as the transformation's sink, opened before the transformation so that the
// result goes into it as it is made; committed once the run has succeeded. A target written
// directly (standard output, a pipe, a device) gets the whole result at the end, as when it was
// made in memory first: nothing reaches it from a run that fails, nor before the XML file is
// in place. A file that cannot be opened takes nothing; the run reports it after the
// transformation, as when the file was opened only then.
class CResultFile : public CByteSink {
public:
    explicit CResultFile(const CString &strPath) {
        if (!strPath.empty())
            m_bOpen = m_file.Open(strPath);
    }
    bool IsOpen() const { return m_bOpen; }
    int GetOpenError() const { return m_file.GetOpenError(); }

    void Write(const void *buffer, size_t count) override {
        if (!m_bOpen)
            return;
        m_pending.append(static_cast<const char *>(buffer), count);
        if (!m_file.IsDirect() && m_pending.size() >= kPiece) {
            m_file.Write(m_pending.data(), m_pending.size());
            m_pending.clear();
        }
    }
    // The bytes written so far on their way to the disk (see CReplaceFile::StartFlush).
    void StartFlush() noexcept {
        if (m_bOpen)
            m_file.StartFlush();
    }
    // The rest of the bytes, then the file in place; raises CFileException.
    void Commit() {
        if (!m_bOpen)
            return;
        m_file.Write(m_pending.data(), m_pending.size());
        m_pending.clear();
        m_file.Commit();
    }

private:
    static constexpr size_t kPiece = 1 << 16;

    CReplaceFile m_file;
    bool m_bOpen = false;
    CString m_pending;
};

bool CTransport::SaveResult(CXmlProcessor &processor, bool bTransformed, CResultFile &result,
                            CReplaceFile *pXmlFile) {
    // A run stopped by now writes nothing, even when the transformation got to its end first;
    // past this point both files are written.
    m_pContext->Stop().ThrowIfCancelled();
    // The saved XML file remains when the transformation fails. The result's bytes go to the
    // disk meanwhile.
    if (bTransformed)
        result.StartFlush();
    if (pXmlFile != nullptr)
        pXmlFile->Commit();
    // A failed write of the result ended the transformation: it is raised as when the whole
    // result was written after it.
    processor.ThrowIfResultWriteFailed();
    if (!bTransformed) {
        m_strError = WrapProcessorError("Nepovedlo se transformovat XML !!!", processor);
        m_strErrorDetail = processor.GetErrorDetail();
        m_bStylesheetMissing = m_strXsltFile.empty();
        return false;
    }
    if (!m_strResultFile.empty() && !result.IsOpen()) {
        m_strError = "Nepovedlo se uložit trasformované XML !!! ";
        m_strErrorDetail = DescribeFileError(m_strResultFile, result.GetOpenError());
        return false;
    }
    result.Commit();
    // Without a result file, the result is the run's text.
    m_strError = processor.TakeResultText();
    return true;
}

void CTransport::PassStylesheetParams(CXmlProcessor &processor) const {
    for (const auto &param : m_params)
        processor.SetStringParam(param.first, param.second);
    processor.SetStrict(m_bStrict);
    processor.SetNoNetwork(m_bNoNetwork);
    processor.SetEndsProgram(m_bEndsProgram);
}

bool CTransport::RunFileMode() {
    CWaitCursor wait(m_pContext->UserInterface());
    m_strErrorDetail.clear();
    m_bStylesheetMissing = false;
    if (m_strXmlFile.empty()) {
        m_strError = "Není zadán vstupní XML soubor !!!";
        return false;
    }
    if (const char *error = FindSameFile(m_strXmlFile, false, m_strXsltFile, m_strResultFile)) {
        m_strError = error;
        return false;
    }
    CXmlProcessor processor(*m_pContext);
    if (m_adjustProcessor)
        m_adjustProcessor(processor);
    PassStylesheetParams(processor);
    if (!processor.LoadXmlFile(m_strXmlFile)) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        m_strErrorDetail = processor.GetErrorDetail();
        return false;
    }
    CResultFile result(m_strResultFile);
    if (!m_strResultFile.empty())
        processor.SetResultSink(&result);
    m_pContext->UserInterface().StageStarted(kTransformationStage);
    const bool bTransformed = processor.TransformWithXsltFile(m_strXsltFile);
    return SaveResult(processor, bTransformed, result, nullptr);
}

namespace {

// The text is UTF-8, where these bytes are never part of another character.
bool IsSqlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the statement's first word begins, past white space and comments, which are looked
// past but sent as written; npos when a comment does not end. A comment that the databases
// read differently is no comment here: one that nests another (PostgreSQL nests them, the
// others do not) and MariaDB's executable /*! ... */, whose text it runs.
size_t FirstWordAt(const CString &strSql) {
    size_t at = 0;
    for (;;) {
        while (at < strSql.size() && IsSqlBlank(strSql[at]))
            ++at;
        if (strSql.compare(at, 2, "--") == 0) {
            at = strSql.find('\n', at);
            if (at == CString::npos)
                return at;
        } else if (strSql.compare(at, 2, "/*") == 0 && strSql.compare(at, 3, "/*!") != 0 &&
                   strSql.compare(at, 4, "/*M!") != 0) {
            const size_t end = strSql.find("*/", at + 2);
            if (end == CString::npos || strSql.find("/*", at + 2) < end)
                return CString::npos;
            at = end + 2;
        } else {
            return at;
        }
    }
}

// Whether the text at `at` begins with the lower-case ASCII `word` in any letter case.
bool HasWordAt(const CString &strSql, size_t at, const char *word) {
    const size_t n = std::strlen(word);
    if (at > strSql.size() || strSql.size() - at < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(strSql[at + i]);
        // Only ASCII letters can match; a multibyte character's bytes never do.
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
        if (lower != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// Whether the statement's first word is `word`, as a whole word.
bool BeginsWithWord(const CString &strSql, const char *word) {
    const size_t at = FirstWordAt(strSql);
    if (!HasWordAt(strSql, at, word))
        return false;
    const size_t end = at + std::strlen(word);
    const unsigned char next = end < strSql.size() ? static_cast<unsigned char>(strSql[end]) : 0;
    const bool bLetter = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    return !(bLetter || (next >= '0' && next <= '9') || next == '_' || next >= 0x80);
}

} // namespace

bool TrimAndCheckSelect(CString &strSql) {
    size_t at = 0;
    while (at < strSql.size() && IsSqlBlank(strSql[at]))
        ++at;
    strSql.erase(0, at);
    // SELECT directly followed by more letters passes too: only the six are looked at.
    return HasWordAt(strSql, FirstWordAt(strSql), "select");
}

// The run takes its texts by value, as its own copies; the SQL text is trimmed in place.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool CTransport::RunDatabaseMode(CDatabase *pDatabase, CString strTable, CString strSql) {
    m_strErrorDetail.clear();
    m_bStylesheetMissing = false;
    if (pDatabase == nullptr || !pDatabase->IsOpen()) {
        m_strError = "Databaze není otevřena !!!";
        return false;
    }
    if (!TrimAndCheckSelect(strSql)) {
        m_strError = "SQL příkaz musí začínat příkazem SELECT!";
        // A query with WITH in front has a form that every database reads.
        if (BeginsWithWord(strSql, "with"))
            m_strErrorDetail = "dotaz s WITH napište jako poddotaz: SELECT * FROM (WITH ...) t";
        return false;
    }
    if (const char *error = FindSameFile(m_strXmlFile, true, m_strXsltFile, m_strResultFile,
                                         m_strSqlFile, DatabaseFileOf(*pDatabase))) {
        m_strError = error;
        return false;
    }
    CRecordset recordset(pDatabase, m_pContext->Deadlines());
    bool bOpen = false;
    try {
        bOpen = recordset.Open(AFX_DB_USE_DEFAULT_TYPE, strSql, CRecordset::none);
    } catch (const CDBException &e) {
        throw e.WithLineBefore(kStatementErrorLine);
    }
    if (!bOpen) {
        m_strError = "Nepodařilo se otevřít Recordset !!!";
        return false;
    }
    CXmlProcessor processor(*m_pContext);
    PassStylesheetParams(processor);
    // References from the document resolve beside the file it is saved to.
    processor.SetXmlLocation(m_strXmlFile);
    // The XML file is written as the rows arrive, into a temporary file that replaces it only
    // once the transformation is over, whether it succeeded or failed: a stopped run, or one
    // that fails before the transformation, leaves the old file whole.
    CReplaceFile xmlFile;
    const bool bSaveXml = !m_strXmlFile.empty();
    const bool bXmlOpen = bSaveXml && xmlFile.Open(m_strXmlFile);
    CReplaceFileSink xmlSink(xmlFile);
    CResultFile result(m_strResultFile);
    if (!m_strResultFile.empty())
        processor.SetResultSink(&result);
    if (m_adjustProcessor)
        m_adjustProcessor(processor);
    // A stylesheet that one pass over the rows runs transforms them as they arrive.
    processor.PrepareStreaming(m_strXsltFile);
    // A file that cannot be written is reported after the rows, as when the whole text was
    // made before the file was opened: a refused name or value is reported first.
    bool bBuilt = false;
    try {
        bBuilt = processor.BuildSourceTree(&recordset, strTable, bXmlOpen ? &xmlSink : nullptr);
    } catch (const CDBException &e) {
        throw e.WithLineBefore(kStatementErrorLine);
    }
    if (!bBuilt) {
        m_strError = WrapProcessorError("Nepovedlo se vytvorit XML !!!", processor);
        m_strErrorDetail = processor.GetErrorDetail();
        return false;
    }
    if (bSaveXml && !bXmlOpen) {
        m_strError = "Nepovedlo se uložit XML !!! ";
        m_strErrorDetail = DescribeFileError(m_strXmlFile, xmlFile.GetOpenError());
        return false;
    }
    // The XML file is whole: it goes to the disk while the transformation runs, and its
    // Commit below only waits for what is left.
    if (bXmlOpen)
        xmlFile.StartFlush();
    m_pContext->UserInterface().StageStarted(kTransformationStage);
    const bool bTransformed = processor.TransformWithXsltFile(m_strXsltFile);
    if (!SaveResult(processor, bTransformed, result, bXmlOpen ? &xmlFile : nullptr))
        return false;
    recordset.Close();
    return true;
}
