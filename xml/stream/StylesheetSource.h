#pragma once

#include "platform/String.h"
#include "xml/input/InputCheck.h"

#include <memory>
#include <string>
#include <vector>

// A stylesheet's text as its elements, attributes and texts with where each element's start
// tag ends: what the compiled stylesheet does not give back (the expressions as written), and
// how its elements are found in it (the library notes the same places).
struct CSourceNode {
    struct CAttribute {
        std::u16string m_uri;
        std::u16string m_local;
        std::u16string m_qname;
        std::u16string m_value;
    };
    bool m_bElement = true;
    std::u16string m_uri; // an element's namespace
    std::u16string m_local;
    std::u16string m_qname;
    std::u16string m_text; // a text node's characters
    std::vector<CAttribute> m_attributes;
    std::vector<CSourceNode> m_children;
    unsigned long long m_line = 0;
    unsigned long long m_column = 0;
    size_t m_module = 0; // which module of a stylesheet's set holds it

    // The value of an attribute without namespace; null when there is none.
    const std::u16string *Attribute(const char16_t *name) const;
    bool IsXsl(const char16_t *name) const;
    // Whether a text node holds white space alone (which the library leaves out of a
    // stylesheet).
    bool IsSpace() const;
};

// The document element of the text, or null when the parser refuses it.
std::unique_ptr<CSourceNode> ReadStylesheetSource(const CString &strXslt);

// A stylesheet and the modules it includes and imports, read as the library reads them, and its
// top-level elements as the compiled stylesheet holds them: an included module's in its place,
// an imported module's at a lower import precedence.
class CStylesheetSet {
public:
    struct CModule {
        CString m_strText;
        CString m_strUri; // where its references resolve, as a file URI; empty for the first
        std::unique_ptr<CSourceNode> m_pRoot;
    };
    struct CTopLevel {
        const CSourceNode *m_pNode;
        size_t m_nPrecedence; // higher wins
    };

    // Reads the stylesheet `strXslt` at `strUri` and every module it names; false with the
    // reason for a module that is not a local file that can be read and parsed, within the
    // limits, without a document type, or that is named twice.
    bool Read(const CString &strXslt, const CString &strUri, CString &strWhy);

    const std::vector<CModule> &Modules() const { return m_modules; }
    const std::vector<CTopLevel> &TopLevel() const { return m_topLevel; }
    // The module at a URI the library gives, resolved again as it was read; or null.
    const CModule *Named(const CString &strUri) const;

private:
    bool ReadModule(const CString &strUri, CString &strWhy);
    bool Visit(size_t module, CString &strWhy);
    bool Place(size_t module, size_t precedence, CString &strWhy);

    std::vector<CModule> m_modules;
    std::vector<CTopLevel> m_topLevel;
    size_t m_nPrecedence = 0;
    // What the limits count over all the modules together, as the transformation counts it.
    CStylesheetCounts m_counts;
};

extern const char16_t kXslNamespace[];
