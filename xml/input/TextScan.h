// The linear pass over an XML text that finds its nesting and references before any parse.
#pragma once

#include "platform/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// Whether a character may stand in a name, as far as the counts of expressions and the
// references of the pass need to know.
bool IsNameUnit(char32_t c);

// What one linear pass over an XML text finds out.
struct CTextScan {
    size_t m_maxDepth = 0;
    size_t m_maxAttributes = 0;
    bool m_bDoctype = false;
    // Xalan-C's own source tree gathers a text by copying it anew for every piece the parser
    // hands over, and the parser cuts a text at every reference (&amp;, &#x41F;). A long value
    // full of them would take hours; the Xerces-C tree has no such cost but is several times
    // slower for everything else. Set when a text, or a tag's attribute values, holds more
    // references than a limit.
    bool m_bManyReferences = false;
    // The text's encoding is one the pass cannot read (neither ASCII-compatible nor UTF-16 or
    // UTF-32): nothing above is known, and only a parse can tell.
    bool m_bUnreadable = false;
    // Where the first character U+0000 is (XML has none; the parser takes one after the
    // document element for the end of the text), counted from 1; 0 when there is none.
    size_t m_nZeroLine = 0;
    size_t m_nZeroColumn = 0;
    // With a document type: how often each entity is referenced after it, by name.
    std::unordered_map<std::u16string, uint64_t> m_references;
};

// Reads the markup of a text without parsing it, in UTF-16 or UTF-32 (by its byte-order mark
// or declaration) or in an ASCII-compatible encoding: comments, CDATA sections, processing
// instructions, the document type declaration and quoted attribute values are skipped as
// wholes, so nothing inside them counts as a tag. Stops as soon as the depth exceeds the
// limit. A text that is not well-formed is scanned as far as it goes; the parser reports it.
CTextScan ScanText(const CString &text);
