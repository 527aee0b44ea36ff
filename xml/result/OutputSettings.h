#pragma once

#include "ByteSink.h"

#include <xalanc/PlatformSupport/FormatterListener.hpp>

#include <memory>
#include <string>

namespace XALAN_CPP_NAMESPACE {
class PrefixResolver;
class StylesheetExecutionContext;
class StylesheetRoot;
} // namespace XALAN_CPP_NAMESPACE

// What a stylesheet's xsl:output asks for, resolved as the library resolves it when it makes
// its formatter for a transformation.
struct COutputSettings {
    // OUTPUT_METHOD_NONE when the stylesheet names no method: the library then starts with XML
    // and changes to HTML at an <html> document element.
    xalanc::FormatterListener::eFormat m_method = xalanc::FormatterListener::OUTPUT_METHOD_NONE;
    std::u16string m_version;
    std::u16string m_encoding; // empty: UTF-8
    std::u16string m_mediaType;
    std::u16string m_doctypeSystem;
    std::u16string m_doctypePublic;
    std::u16string m_standalone;
    bool m_bIndent = false;
    // Spaces per level when indenting (the library's default and the xalan:indent-amount).
    int m_nIndentAmount = 0;
    bool m_bXmlDeclaration = true;
    // HTML only: URL attributes' characters escaped as UTF-8 (xalan:escape-uri-attributes),
    // and the <META> element after <HEAD> (xalan:omit-meta-tag).
    bool m_bEscapeUriAttributes = true;
    bool m_bOmitMetaTag = false;
};

// The settings of a compiled stylesheet, as the library reads them for a transformation: with
// `context`, the running transformation's own indent amount, URL escaping and <META> choice
// override the stylesheet's where it sets them (the processor sets none). A result target's
// own encoding is not looked at: the processor's targets have none.
COutputSettings OutputSettingsOf(const xalanc::StylesheetRoot &stylesheet,
                                 const xalanc::StylesheetExecutionContext *context = nullptr);

// Where the library's formatters are wrong, our writers mend their faults; for comparing the
// two everywhere else they can make the library's bytes there too.
enum class EFormatterFaults { Mended, AsLibrary };

// Our own writer for the settings, writing the result's bytes into `sink`: the bytes the
// library's formatter would write for the same events, but where the library is wrong (a
// character the encoding lacks in text output fails the transformation; a character beyond
// U+FFFF is written as one reference, never two to its halves). Null when the settings ask for
// something these writers do not cover (no method named, an encoding they do not know); the
// library's formatter must then be used. HTML output asks `prefixes` which namespace a result
// element's prefix stands for, as the library's formatter asks the transformation (elements in
// a namespace are written as XML); null means none has one.
std::unique_ptr<xalanc::FormatterListener>
MakeResultWriter(const COutputSettings &settings, CByteSink &sink,
                 const xalanc::PrefixResolver *prefixes = nullptr,
                 EFormatterFaults faults = EFormatterFaults::Mended);
