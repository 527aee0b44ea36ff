// Start-up and end of the XML libraries, which every processor brackets.

#include "XmlProcessor.h"

#include "NetAccessor.h"
#include "NodeSort.h"
#include "xml/document/Windows1250Transcoder.h"
#include "xml/input/InputResolver.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <mutex>

XERCES_CPP_NAMESPACE_USE
using XALAN_CPP_NAMESPACE::XalanTransformer;

namespace {

// A run that the dialog stopped waiting for may still hold its processor while the next run
// makes one: the libraries start with the first processor and end with the last.
std::mutex g_librariesMutex;
size_t g_nLibraryUsers = 0;

} // namespace

CXmlProcessor::CLibraries::CLibraries() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
    if (g_nLibraryUsers > 0) {
        ++g_nLibraryUsers;
        return;
    }
    XMLPlatformUtils::Initialize();
    RegisterWindows1250Transcoder();
    try {
        InstallNetAccessor();
        XalanTransformer::initialize();
        InstallDocumentFunction();
        // xsl:sort through this program's sort (see NodeSort.h).
        InstallOwnSort();
    } catch (...) {
        XMLPlatformUtils::Terminate();
        throw;
    }
    ++g_nLibraryUsers;
}

void CXmlProcessor::CLibraries::KeepToEnd() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
    ++g_nLibraryUsers;
}

CXmlProcessor::CLibraries::~CLibraries() {
    const std::lock_guard<std::mutex> lock(g_librariesMutex);
    if (--g_nLibraryUsers > 0)
        return;
    XalanTransformer::terminate();
    XMLPlatformUtils::Terminate();
    XalanTransformer::ICUCleanUp();
}
