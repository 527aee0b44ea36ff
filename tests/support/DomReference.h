#pragma once

#include "platform/String.h"

#include <xercesc/util/XercesDefs.hpp>

#include <memory>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

class CRecordset;
class CXmlProcessor;

// The rows of a record set as a DOM document of the XML library, and its text by the library's
// own serialiser: the reference that the tests and the record-set fuzz target compare the
// run's document writer and tree with. It works for a processor, as a build of the
// processor's own would: a refusal leaves its text (and detail) in the processor, the built
// document is the processor's data, and its text the XML text the processor transforms.
// Made after the processor and gone before it, which brackets the XML libraries.
class CDomReference {
public:
    explicit CDomReference(CXmlProcessor &processor);
    ~CDomReference();
    CDomReference(const CDomReference &) = delete;
    CDomReference &operator=(const CDomReference &) = delete;

    // Builds the "vertano_data" document from every row of an open record set: one element per
    // row named after the table, one per column with the lower-cased column name. False when a
    // name or a value is refused or the library fails, with the message in the processor.
    bool BuildXmlDocument(CRecordset *pRecordset, const CString &strTable);
    // The built document as windows-1250 text, also kept as the processor's XML text; empty
    // when there is no document or the library fails (its message then in the processor).
    CString GetXmlText();

private:
    struct CRelease {
        void operator()(XERCES_CPP_NAMESPACE::DOMDocument *pDocument) const;
    };

    // Writes the document as windows-1250 text into `text`; false, with the processor's error
    // set, when the library fails.
    bool SerializeDocument(CString &text);

    CXmlProcessor &m_processor;
    std::unique_ptr<XERCES_CPP_NAMESPACE::DOMDocument, CRelease> m_pDocument;
};
