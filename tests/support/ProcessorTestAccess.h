#pragma once

#include "xml/engine/XmlProcessor.h"

// What the tests, fuzz targets and benchmarks reach in a processor beyond what the programs
// use: the reference paths they compare the routes and the writers with, and what they observe
// of the route taken.
class CXmlProcessorTestAccess {
public:
    // The rows' tree is always built, and the XML text always parsed, and transformed by the
    // library's engine: the reference the streaming route is compared with.
    static void UseTreePath(CXmlProcessor &processor, bool bTree) { processor.m_bTreePath = bTree; }
    // The streaming route's own steps take the stylesheets they run, as they are the faster;
    // off, the library's engine runs the row part of every stylesheet that streams (for
    // comparing the two).
    static void UseOwnSteps(CXmlProcessor &processor, bool bOwn) { processor.m_bOwnSteps = bOwn; }
    // The threads beside the writing one that run the row parts of the rows, where the
    // stylesheet allows (none: all on the one); as many as suit the machine unless set.
    static void SetRowThreads(CXmlProcessor &processor, size_t nThreads) {
        processor.m_nRowThreads = nThreads;
    }
    // How far ahead the streaming route reads an XML file (about half of what it holds of it),
    // 0 for its own look-ahead: small ones put the ends of its pieces anywhere.
    static void SetXmlFilePiece(CXmlProcessor &processor, size_t nBytes) {
        processor.m_nXmlPiece = nBytes;
    }
    // The library's own formatters make every result instead of our writers: the reference
    // the writers are compared with.
    static void UseLibraryFormatters(CXmlProcessor &processor, bool bLibrary) {
        processor.m_bLibraryFormatters = bLibrary;
    }
    // Whether the last BuildSourceTree transformed the rows as they arrived, or the last
    // transformation of the XML text read its rows one by one.
    static bool Streamed(const CXmlProcessor &processor) {
        return processor.m_bStreamed || processor.m_bTextStreamed;
    }
    // Which route the last PrepareStreaming or transformation of the XML text chose, and what
    // kept a stylesheet from the rows' route.
    static const CString &RouteNote(const CXmlProcessor &processor) {
        return processor.m_strRouteNote;
    }
    // What a build of the rows' document sets, for the DOM reference (DomReference.h): the
    // error and its detail, the user-interface hooks it reports progress to, the data as
    // supplied, and the document's text as the XML text a transformation reads.
    static CString &Error(CXmlProcessor &processor) { return processor.m_strError; }
    static CString &ErrorDetail(CXmlProcessor &processor) { return processor.m_strErrorDetail; }
    static CUserInterface &UserInterface(CXmlProcessor &processor) { return processor.m_ui; }
    static void SetDataFilled(CXmlProcessor &processor) { processor.m_bDataFilled = true; }
    static void SetXmlText(CXmlProcessor &processor, const CString &strXml) {
        processor.m_strXml = strXml;
    }
};
