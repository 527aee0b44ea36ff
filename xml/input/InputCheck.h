#pragma once

#include "InputLimits.h"
#include "TextScan.h"
#include "platform/String.h"

#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

CString DepthMessage(const char *what);
CString NestingMessage();
CString OperatorsMessage();
CString AttributesMessage();
CString TopLevelVariablesMessage();
CString ModulesMessage();
CString ModuleNestingMessage();
CString EntityTextMessage(uint64_t limit);
CString ZeroCharacterMessage(size_t nLine, size_t nColumn);
CString NoXsltElementMessage();

// The deepest nesting of ( and [ in an expression, string literals left out. Over-counts only
// where a literal's quote is written as a reference, which the parser has replaced already.
size_t ExpressionNesting(const XMLCh *value);
// The operators of an expression that its evaluation nests (arithmetic and comparisons),
// string literals left out. Over-counts a minus inside a name and a * that is a name test.
size_t ExpressionOperators(const XMLCh *value);

// What the limits count over all the stylesheet modules of one transformation.
struct CStylesheetCounts {
    size_t m_nTopLevelVariables = 0;
    size_t m_nModules = 0;
    size_t m_nXsltElements = 0;
};

// What a check reads a text's external entities and document type through, and tells where
// its modules name others: the resolver of the running transformation (CInputResolver).
class CCheckReader : public XERCES_CPP_NAMESPACE::XMLEntityResolver {
public:
    // A place where a module names another one.
    struct CReference {
        CString m_strElement;   // xsl:include or xsl:import
        CString m_strModuleUri; // the module that names it
        unsigned long long m_nLine = 0;
        unsigned long long m_nColumn = 0;
    };
    // Where the module at `strUri` is named, by the module checked last that names it.
    virtual void NoteModuleReference(const CString &strUri, CReference reference) = 0;
    // The URI a reference names, resolved as the library resolves the modules it reads.
    virtual CString ResolveReference(const XMLCh *reference, const XMLCh *baseUri) const = 0;
    // The size of the file an external entity names, or 0 when there is none to read.
    virtual uint64_t EntitySize(const XMLCh *systemId, const XMLCh *baseUri) = 0;
};

// Parse a stylesheet module or a document the way the transformer will see it, entities
// expanded and the external ones read through `pResolver`, against every limit of InputLimits.h and
// the parser's limit on entity expansions (Xalan-C parses without one, so entities that expand into
// each other, "billion laughs", would run until memory is gone). False with the message when the
// text exceeds one; any other fault is left for the transformer to report. `systemId` is the text's
// location, against which its references resolve.
bool CheckStylesheetText(const CString &text, const XMLCh *systemId, CCheckReader *pResolver,
                         CStylesheetCounts &counts, CString &strError);
// A document first gets the linear pass, which alone decides for a text without a document
// type; `pScan` receives it when given.
bool CheckDocumentText(const CString &text, const XMLCh *systemId, CCheckReader *pResolver,
                       CString &strError, CTextScan *pScan = nullptr);
