#pragma once

#include "platform/String.h"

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

    // The value of an attribute without namespace; null when there is none.
    const std::u16string *Attribute(const char16_t *name) const;
    bool IsXsl(const char16_t *name) const;
    // Whether a text node holds white space alone (which the library leaves out of a
    // stylesheet).
    bool IsSpace() const;
};

// The document element of the text, or null when the parser refuses it.
std::unique_ptr<CSourceNode> ReadStylesheetSource(const CString &strXslt);

extern const char16_t kXslNamespace[];
