// The record set to document conversion: the rows into the XML file and the transformer's
// tree, or through the streaming route.

#include "XmlProcessor.h"

#include "LibraryMessages.h"
#include "platform/Recordset.h"
#include "platform/RunContext.h"
#include "xml/document/DocumentWriter.h"
#include "xml/document/RowChecks.h"
#include "xml/document/RowReader.h"
#include "xml/document/SourceTree.h"
#include "xml/result/ResultFormatter.h"
#include "xml/stream/RowPartPlan.h"
#include "xml/stream/StreamPlan.h"
#include "xml/stream/StreamedResult.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLChar.hpp>

#include <thread>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace {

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
