/*
 * Fills a Xerces DOM document from a record set and turns it into text, reaching the processor's
 * state through CXmlProcessorTestAccess. BuildXmlDocument comes first: it checks the names, adds
 * an element for each row and column, and keeps the document in m_pDocument. GetXmlText then has
 * SerializeDocument write that document and hands the text to the processor. When the library
 * fails, the result is false or an empty string and the message is in the processor's error.
 */
#include "DomReference.h"

#include "ProcessorTestAccess.h"
#include "platform/Recordset.h"
#include "platform/UserInterface.h"
#include "xml/document/RowChecks.h"
#include "xml/document/Windows1250.h"
#include "xml/engine/XmlString.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLException.hpp>

#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace {

// Xerces objects of this kind are freed by their own release(), not by delete. unique_ptr skips
// the deleter for a null pointer, so p needs no test.
template <class T> struct CReleaseDeleter {
    void operator()(T *p) const { p->release(); }
};
template <class T> using CReleasePtr = std::unique_ptr<T, CReleaseDeleter<T>>;

} // namespace

void CDomReference::CRelease::operator()(DOMDocument *pDocument) const {
    pDocument->release();
}

CDomReference::CDomReference(CXmlProcessor &processor) : m_processor(processor) {}

CDomReference::~CDomReference() = default;

bool CDomReference::BuildXmlDocument(CRecordset *pRecordset, const CString &strTable) {
    CString &strError = CXmlProcessorTestAccess::Error(m_processor);
    CString &strErrorDetail = CXmlProcessorTestAccess::ErrorDetail(m_processor);
    CUserInterface &ui = CXmlProcessorTestAccess::UserInterface(m_processor);
    // These two follow the work, so that the catch block can say which name was in hand when
    // something was thrown. kNoColumn means that the failure belongs to no column, as with the
    // table name.
    CString strFailedName;
    size_t nFailedColumn = kNoColumn;
    strErrorDetail.clear();
    try {
        const std::vector<CString> columnNames = LowerCaseColumnNames(*pRecordset);
        const short nColumns = static_cast<short>(columnNames.size());
        const XMLCh core[] = {u'C', u'o', u'r', u'e', 0};
        DOMImplementation *pImplementation = DOMImplementationRegistry::getDOMImplementation(core);
        // The reset also releases the document of an earlier build, so the rows go into a fresh
        // root.
        m_pDocument.reset(
            pImplementation->createDocument(nullptr, CXmlString("vertano_data").Get(), nullptr));
        DOMElement *pRoot = m_pDocument->getDocumentElement();

        // An empty result still gives a document, with an empty document element, so the
        // saved file is well-formed and the stylesheet runs on it.
        if (!pRecordset->IsEOF()) {
            // Each name is converted once and the DOM copies it into every element made with
            // it; the checks the DOM makes are the same for every row.
            strFailedName = strTable;
            const std::u16string tableName = NameFor(strTable);
            if (RefuseName(strTable, strError))
                return false;
            std::vector<std::u16string> names;
            if (!ConvertColumnNames(columnNames, names, strFailedName, nFailedColumn, strError)) {
                strErrorDetail = ColumnNameDetail(nFailedColumn, strFailedName);
                return false;
            }
            // The column names are through by now, so a failure while a row element is made must
            // not be laid to a column.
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
                    // Tested after the element is made, so a name the DOM rejects is reported
                    // ahead of an undecodable value. nRows counts finished rows: in the first row
                    // it is 0 and the message says row 1.
                    if (!bText) {
                        strError = UndecodableValueRefusal(strFailedName, nRows + 1);
                        return false;
                    }
                    const size_t bad = FindCharacterXmlCannotHold(value);
                    if (bad != std::u16string::npos) {
                        strError = ValueRefusal(strFailedName, nRows + 1, value[bad]);
                        return false;
                    }
                    value.push_back(u'\0');
                    pColumn->appendChild(m_pDocument->createTextNode(value.data()));
                }
                pRecordset->MoveNext();
                // The count goes up before the test, so progress speaks of complete rows. The call
                // after the loop reports the final total, which may fall between two steps.
                if (++nRows % kProgressEveryRows == 0)
                    ui.RowsFetched(nRows);
            }
            ui.RowsFetched(nRows);
        }
    } catch (...) {
        DescribeBuildFailure(strFailedName, nFailedColumn, strError, strErrorDetail);
        return false;
    }
    // Reached only when every row is in. A refusal part-way leaves the flag alone but keeps the
    // partly filled document, so the caller must heed the result before asking for text.
    CXmlProcessorTestAccess::SetDataFilled(m_processor);
    return true;
}

bool CDomReference::SerializeDocument(CString &text) {
    CString &strError = CXmlProcessorTestAccess::Error(m_processor);
    try {
        const XMLCh ls[] = {u'L', u'S', 0};
        DOMImplementation *pImplementation = DOMImplementationRegistry::getDOMImplementation(ls);
        CReleasePtr<DOMLSSerializer> serializer(pImplementation->createLSSerializer());
        serializer->setNewLine(nullptr);
        CReleasePtr<DOMLSOutput> output(pImplementation->createLSOutput());
        const CXmlString encoding(kWindows1250);
        output->setEncoding(encoding.Get());
        MemBufFormatTarget target(1023);
        output->setByteStream(&target);
        serializer->write(m_pDocument.get(), output.get());
        // The target owns its buffer, so the bytes are copied out before it goes out of scope.
        text.assign(reinterpret_cast<const char *>(target.getRawBuffer()), target.getLen());
        return true;
    } catch (const XMLException &e) {
        strError = "An error occurred during creation of output transcoder. Msg is:\n" +
                   ToLocal(e.getMessage());
        return false;
    } catch (const DOMLSException &e) {
        // Without an error handler the writer throws this for a character that XML cannot
        // hold (a control character in a value); the run must learn of it, not be ended by it.
        strError = ToLocal(e.getMessage());
        return false;
    }
}

CString CDomReference::GetXmlText() {
    CString strText;
    // The processor's XML text is replaced only after a successful write; on failure it keeps what
    // it had.
    if (!m_pDocument || !SerializeDocument(strText))
        return CString();
    CXmlProcessorTestAccess::SetXmlText(m_processor, strText);
    return strText;
}
