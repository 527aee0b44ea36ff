// The record set to document conversion and the document's text form.

#include "XmlProcessor.h"

#include "LibraryMessages.h"
#include "ProcessorState.h"
#include "XmlString.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "xml/document/DocumentWriter.h"
#include "xml/document/RowReader.h"
#include "xml/document/SourceTree.h"
#include "xml/document/Windows1250.h"
#include "xml/result/ResultFormatter.h"
#include "xml/stream/RowPartPlan.h"
#include "xml/stream/StreamPlan.h"
#include "xml/stream/StreamedResult.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLException.hpp>

#include <thread>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace {

template <class T> struct CReleaseDeleter {
    void operator()(T *p) const { p->release(); }
};
template <class T> using CReleasePtr = std::unique_ptr<T, CReleaseDeleter<T>>;

constexpr unsigned long long kProgressEveryRows = 10000;

// A name in the library's characters; a name that is not UTF-8 is refused the way the DOM
// refuses any other unusable name.
std::u16string NameFor(const CString &name) {
    std::u16string converted;
    if (!AppendUtf8ToUtf16(name.data(), name.size(), converted))
        throw DOMException(DOMException::INVALID_CHARACTER_ERR);
    return converted;
}

// The first code unit of a value that XML 1.0 has no character for: control characters other
// than tab, line feed and carriage return (a zero byte among them), and U+FFFE and U+FFFF.
// Such a value cannot be written as a well-formed document in any encoding.
size_t FindCharacterXmlCannotHold(const std::u16string &value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            return i;
    }
    return std::u16string::npos;
}

// Element names are written as they are, so every character of one must exist in the
// document's code page. Returns the first that does not, or 0.
char32_t FindCharacterWindows1250Lacks(const CString &name) {
    std::u16string wide;
    AppendUtf8ToUtf16(name.data(), name.size(), wide);
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (Windows1250Byte(cp) < 0)
            return cp;
    }
    return 0;
}

// A name the DOM would take but the saved document could not carry: true, with the reason.
bool RefuseName(const CString &name, CString &strError) {
    if (const char32_t lacking = FindCharacterWindows1250Lacks(name)) {
        strError = Format("the name \"%s\" holds the character U+%04X, which "
                          "windows-1250 cannot represent",
                          name.c_str(), static_cast<unsigned>(lacking));
        return true;
    }
    // XML 1.0 lets a name hold a colon, but the stylesheet reads the document with namespaces,
    // where a colon needs a declared prefix that this document never has: the saved file would
    // be one that the transformation refuses.
    if (name.find(':') != CString::npos) {
        strError = Format("the name \"%s\" holds a colon, which a document without namespace "
                          "declarations cannot use",
                          name.c_str());
        return true;
    }
    return false;
}

constexpr size_t kNoColumn = static_cast<size_t>(-1);

// The column a refused name belongs to, and what gives it a name, for the error's detail. A
// name that is no text is left out.
CString ColumnNameDetail(size_t nColumn, const CString &strName) {
    std::u16string text;
    const CString strShown = AppendUtf8ToUtf16(strName.data(), strName.size(), text)
                                 ? Format(" (\"%s\")", strName.c_str())
                                 : CString();
    return Format("sloupec %zu%s nemá jméno platné v XML: pojmenujte ho v příkazu SELECT "
                  "aliasem, např. AS pocet",
                  nColumn + 1, strShown.c_str());
}

// Each column name in the library's characters, checked in order as the build checks the
// table name before it: false, with the message, for one that is not text or that the saved
// document could not carry. `strFailedName` and `nFailedColumn` are left naming the last one
// looked at, for the DOM's own refusals of it.
bool ConvertColumnNames(const std::vector<CString> &columnNames, std::vector<std::u16string> &names,
                        CString &strFailedName, size_t &nFailedColumn, CString &strError) {
    names.assign(columnNames.size(), std::u16string());
    for (size_t i = 0; i < columnNames.size(); ++i) {
        const CString &name = columnNames[i];
        strFailedName = name;
        nFailedColumn = i;
        if (!AppendUtf8ToUtf16(name.data(), name.size(), names[i])) {
            strError = Format("the name of column %zu is not valid text in the driver's "
                              "character set",
                              i + 1);
            return false;
        }
        if (RefuseName(name, strError))
            return false;
    }
    return true;
}

CString UndecodableValueRefusal(const CString &strColumn, unsigned long long nRow) {
    return Format("the value of column \"%s\" in row %llu is not valid text in the driver's "
                  "character set",
                  strColumn.c_str(), nRow);
}

CString ValueRefusal(const CString &strColumn, unsigned long long nRow, char16_t character) {
    return Format("the value of column \"%s\" in row %llu holds the character U+%04X, which XML "
                  "cannot represent",
                  strColumn.c_str(), nRow, static_cast<unsigned>(character));
}

std::vector<CString> LowerCaseColumnNames(CRecordset &recordset) {
    const short nColumns = recordset.GetODBCFieldCount();
    std::vector<CString> names;
    names.reserve(nColumns > 0 ? static_cast<size_t>(nColumns) : 0);
    for (short i = 0; i < nColumns; ++i) {
        CODBCFieldInfo info;
        recordset.GetODBCFieldInfo(i, info);
        MakeLower(info.m_strName);
        names.push_back(info.m_strName);
    }
    return names;
}

CString DomErrorText(const DOMException &e, const CString &strName) {
    CString message = ToLocal(e.getMessage());
    if (message.empty())
        message = Format("DOM error %d", static_cast<int>(e.code));
    return Format("%s (name \"%s\")", message.c_str(), strName.c_str());
}

// Called while an exception is handled: the XML library's refusal of a build (a name, the
// memory) as its error text, true; false for any other exception, which the build lets pass
// (the database's, a cancel).
bool DescribeLibraryError(const CString &strFailedName, CString &strError) {
    try {
        throw;
    } catch (const OutOfMemoryException &) {
        strError = "Out of memory while the XML document was built.";
    } catch (const DOMException &e) {
        strError = DomErrorText(e, strFailedName);
    } catch (const XMLException &e) {
        strError = ToLocal(e.getMessage());
    } catch (...) {
        return false;
    }
    return true;
}

// Inside a build's catch: what the library raised described in `strError`, and the column
// whose name it refused, if any, in `strErrorDetail`, for the build to return false; anything
// else goes on up.
void DescribeBuildFailure(const CString &strFailedName, size_t nFailedColumn, CString &strError,
                          CString &strErrorDetail) {
    if (!DescribeLibraryError(strFailedName, strError))
        throw;
    if (nFailedColumn != kNoColumn)
        strErrorDetail = ColumnNameDetail(nFailedColumn, strFailedName);
}

// Waits for the thread that builds the tree; on a way out before the last row it first stops
// the fetch, which ends that thread's rows too.
class CTreeThreadJoin {
public:
    CTreeThreadJoin(CRowReader &rows, std::thread &thread) : m_rows(rows), m_thread(thread) {}
    ~CTreeThreadJoin() {
        if (m_bJoined)
            return;
        if (!m_bFinished)
            m_rows.Stop();
        m_thread.join();
    }
    CTreeThreadJoin(const CTreeThreadJoin &) = delete;
    CTreeThreadJoin &operator=(const CTreeThreadJoin &) = delete;
    // Every row is read: the thread ends by itself.
    void Finished() {
        m_bFinished = true;
        m_thread.join();
        m_bJoined = true;
    }

private:
    CRowReader &m_rows;
    std::thread &m_thread;
    bool m_bFinished = false;
    bool m_bJoined = false;
};

} // namespace

bool CXmlProcessor::BuildXmlDocument(CRecordset *pRecordset, const CString &strTable) {
    CString strFailedName;
    size_t nFailedColumn = kNoColumn;
    m_strErrorDetail.clear();
    try {
        const std::vector<CString> columnNames = LowerCaseColumnNames(*pRecordset);
        const short nColumns = static_cast<short>(columnNames.size());
        const XMLCh core[] = {u'C', u'o', u'r', u'e', 0};
        m_pImplementation = DOMImplementationRegistry::getDOMImplementation(core);
        m_pDocument.reset(
            m_pImplementation->createDocument(nullptr, CXmlString("vertano_data").Get(), nullptr));
        DOMElement *pRoot = m_pDocument->getDocumentElement();

        // An empty result still gives a document, with an empty document element, so the
        // saved file is well-formed and the stylesheet runs on it.
        if (!pRecordset->IsEOF()) {
            // Each name is converted once and the DOM copies it into every element made with
            // it; the checks the DOM makes are the same for every row.
            auto refuseName = [this](const CString &name) { return RefuseName(name, m_strError); };
            strFailedName = strTable;
            const std::u16string tableName = NameFor(strTable);
            if (refuseName(strTable))
                return false;
            std::vector<std::u16string> names;
            if (!ConvertColumnNames(columnNames, names, strFailedName, nFailedColumn, m_strError)) {
                m_strErrorDetail = ColumnNameDetail(nFailedColumn, strFailedName);
                return false;
            }
            nFailedColumn = kNoColumn;

            std::u16string value; // one buffer for every value: its size follows the longest
            unsigned long long nRows = 0;
            while (!pRecordset->IsEOF()) {
                strFailedName = strTable;
                DOMElement *pRow = m_pDocument->createElement(tableName.c_str());
                pRoot->appendChild(pRow);
                for (short i = 0; i < nColumns; ++i) {
                    const bool bText = pRecordset->GetFieldValue(i, value);
                    strFailedName = columnNames[static_cast<size_t>(i)];
                    nFailedColumn = static_cast<size_t>(i);
                    DOMElement *pColumn =
                        m_pDocument->createElement(names[static_cast<size_t>(i)].c_str());
                    nFailedColumn = kNoColumn;
                    pRow->appendChild(pColumn);
                    if (!bText) {
                        m_strError = UndecodableValueRefusal(strFailedName, nRows + 1);
                        return false;
                    }
                    const size_t bad = FindCharacterXmlCannotHold(value);
                    if (bad != std::u16string::npos) {
                        m_strError = ValueRefusal(strFailedName, nRows + 1, value[bad]);
                        return false;
                    }
                    value.push_back(u'\0');
                    pColumn->appendChild(m_pDocument->createTextNode(value.data()));
                }
                pRecordset->MoveNext();
                if (++nRows % kProgressEveryRows == 0)
                    m_ui.RowsFetched(nRows);
            }
            m_ui.RowsFetched(nRows);
        }
    } catch (...) {
        DescribeBuildFailure(strFailedName, nFailedColumn, m_strError, m_strErrorDetail);
        return false;
    }
    m_bDataFilled = true;
    return true;
}

bool CXmlProcessor::SerializeDocument(const DOMDocument *pDocument, CString *pText) {
    if (pDocument == nullptr)
        return false;
    try {
        const XMLCh ls[] = {u'L', u'S', 0};
        DOMImplementation *pImplementation = DOMImplementationRegistry::getDOMImplementation(ls);
        CReleasePtr<DOMLSSerializer> serializer(pImplementation->createLSSerializer());
        serializer->setNewLine(nullptr);
        CReleasePtr<DOMLSOutput> output(pImplementation->createLSOutput());
        output->setEncoding(g_encodingName);
        MemBufFormatTarget target(1023);
        output->setByteStream(&target);
        serializer->write(pDocument, output.get());
        pText->assign(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
        return true;
    } catch (const XMLException &e) {
        m_strError = "An error occurred during creation of output transcoder. Msg is:\n" +
                     ToLocal(e.getMessage());
        return false;
    } catch (const DOMLSException &e) {
        // Without an error handler the writer throws this for a character that XML cannot
        // hold (a control character in a value); the run must learn of it, not be ended by it.
        m_strError = ToLocal(e.getMessage());
        return false;
    }
}

CString CXmlProcessor::GetXmlText() {
    CString strText;
    if (!SerializeDocument(m_pDocument.get(), &strText))
        return CString();
    m_strXml.swap(strText);
    return m_strXml;
}

namespace {

// The rows into the tree of the document, which the library's engine transforms after them.
class CTreeRoute : public CRowRoute {
public:
    CTreeRoute(CSourceTree &tree, const std::u16string &row,
               const std::vector<std::u16string> &columns)
        : m_tree(tree), m_row(row), m_columns(columns) {}
    void Row(const std::vector<std::u16string> &values) override {
        m_tree.StartElement(m_row.c_str());
        for (size_t i = 0; i < m_columns.size(); ++i) {
            m_tree.StartElement(m_columns[i].c_str());
            m_tree.Text(values[i].data(), values[i].size());
            m_tree.EndElement(m_columns[i].c_str());
        }
        m_tree.EndElement(m_row.c_str());
    }
    void Finish() override {}

private:
    CSourceTree &m_tree;
    const std::u16string &m_row;
    const std::vector<std::u16string> &m_columns;
};

} // namespace

bool CXmlProcessor::BuildSourceTree(CRecordset *pRecordset, const CString &strTable,
                                    CByteSink *pXmlFile) {
    CString strFailedName;
    size_t nFailedColumn = kNoColumn;
    m_strErrorDetail.clear();
    try {
        const std::vector<CString> columnNames = LowerCaseColumnNames(*pRecordset);
        const size_t nColumns = columnNames.size();
        auto tree = std::make_unique<CSourceTree>();
        const XMLCh root[] = u"vertano_data";
        tree->StartElement(root);

        // The names are checked in the order the DOM path checks them, so the same name is
        // refused with the same text; those the DOM refuses only at the first row's elements.
        std::vector<std::u16string> names;
        std::vector<bool> nameValid;
        bool bTableValid = true;
        std::u16string tableName;
        if (!pRecordset->IsEOF()) {
            strFailedName = strTable;
            tableName = NameFor(strTable);
            if (RefuseName(strTable, m_strError))
                return false;
            bTableValid = XMLChar1_0::isValidName(tableName.c_str());
            if (!ConvertColumnNames(columnNames, names, strFailedName, nFailedColumn, m_strError)) {
                m_strErrorDetail = ColumnNameDetail(nFailedColumn, strFailedName);
                return false;
            }
            nFailedColumn = kNoColumn;
            for (const std::u16string &name : names)
                nameValid.push_back(XMLChar1_0::isValidName(name.c_str()));
        }

        std::unique_ptr<CDocumentWriter> writer;
        if (pXmlFile != nullptr)
            writer = std::make_unique<CDocumentWriter>(*pXmlFile, strTable, columnNames);
        CRowReader rows(*pRecordset, nColumns, 2, m_stop);
        // The tree is built on a thread of its own from the same values, while this one checks
        // them and writes the text. A value refused here ends the build, tree and all.
        std::exception_ptr treeError;
        // With a plan for the stylesheet, that thread transforms the rows instead.
        const std::unique_ptr<CRowPartPlan> pRowPart = std::move(m_pRowPartPlan);
        const std::unique_ptr<CStreamPlan> pPlan = std::move(m_pStreamPlan);
        m_bStreamed = false;
        const bool bStreaming = pRowPart || pPlan;
        CString streamed;
        std::thread treeThread([&] {
            try {
                CRowReader::CCursor cursor(rows, 1);
                CStreamedResult sink(streamed, m_pResultSink, m_resultWriteFailure);
                std::unique_ptr<xalanc::FormatterListener> resultWriter;
                // Where the rows go: through the stylesheet as they come, or into the tree.
                std::unique_ptr<CRowRoute> route;
                if (pRowPart) {
                    resultWriter = MakeResultWriter(pRowPart->Settings(), sink);
                    route = pRowPart->Start(*resultWriter, names, tableName, m_params,
                                            &m_messages->m_stream, m_nRowThreads);
                } else if (pPlan) {
                    resultWriter = MakeResultWriter(pPlan->Settings(), sink);
                    route = std::make_unique<CStreamPlan::CRun>(*pPlan, *resultWriter, names);
                } else {
                    route = std::make_unique<CTreeRoute>(*tree, tableName, names);
                }
                std::vector<std::u16string> row(nColumns);
                try {
                    while (!cursor.AtEnd()) {
                        for (size_t i = 0; i < nColumns; ++i)
                            row[i] = cursor.Next();
                        cursor.EndRow();
                        route->Row(row);
                    }
                    route->Finish();
                } catch (const CStreamedResult::CStop &) {
                    // The rows go on being checked; the failure is the run's to report.
                }
            } catch (...) {
                // What the fetch raised this thread also meets; only the rest is its own.
                treeError = std::current_exception();
            }
        });
        CTreeThreadJoin join(rows, treeThread);
        CRowReader::CCursor cursor(rows, 0);
        unsigned long long nRows = 0;
        while (!cursor.AtEnd()) {
            m_stop.ThrowIfCancelled();
            if (!bTableValid) {
                strFailedName = strTable;
                throw DOMException(DOMException::INVALID_CHARACTER_ERR);
            }
            if (writer)
                writer->BeginRow();
            for (size_t i = 0; i < nColumns; ++i) {
                // As in the DOM path: the value is fetched, its element made (which refuses a
                // bad name), then the value is looked at.
                const std::u16string *pValue = nullptr;
                try {
                    pValue = &cursor.Next();
                } catch (const CUndecodableValue &) {
                }
                if (!nameValid[i]) {
                    strFailedName = columnNames[i];
                    nFailedColumn = i;
                    throw DOMException(DOMException::INVALID_CHARACTER_ERR);
                }
                if (pValue == nullptr) {
                    m_strError = UndecodableValueRefusal(columnNames[i], nRows + 1);
                    return false;
                }
                const std::u16string &value = *pValue;
                const size_t bad = FindCharacterXmlCannotHold(value);
                if (bad != std::u16string::npos) {
                    m_strError = ValueRefusal(columnNames[i], nRows + 1, value[bad]);
                    return false;
                }
                if (writer)
                    writer->Value(i, value);
            }
            if (writer)
                writer->EndRow();
            cursor.EndRow();
            if (++nRows % kProgressEveryRows == 0)
                m_ui.RowsFetched(nRows);
        }
        // A stop ends the rows early, as if the data ended there.
        m_stop.ThrowIfCancelled();
        join.Finished();
        if (treeError)
            std::rethrow_exception(treeError);
        if (nRows > 0)
            m_ui.RowsFetched(nRows);
        tree->EndElement(root);
        tree->Finish();
        if (writer) {
            writer->Finish();
            m_nTreeTextBytes = writer->BytesWritten();
        }
        if (bStreaming) {
            m_strResult.swap(streamed);
            m_bStreamed = true;
        } else {
            m_pSourceTree = std::move(tree);
        }
    } catch (...) {
        DescribeBuildFailure(strFailedName, nFailedColumn, m_strError, m_strErrorDetail);
        return false;
    }
    m_bDataFilled = true;
    return true;
}
