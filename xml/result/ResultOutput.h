#pragma once

#include "ByteSink.h"

#include <xalanc/XalanDOM/XalanDOMString.hpp>

#include <cstdint>
#include <cstring>
#include <memory>

namespace XERCES_CPP_NAMESPACE {
class XMLTranscoder;
}

// The bytes of a result in the encoding its stylesheet names, made as Xalan-C's output stream
// makes them: the same encoder the library picks for the name, the same substitutes and the
// same byte order mark, the same handling of surrogates that reach the encoder on their own.
// The result writers hand it UTF-16 code units and plain ASCII markup; it gathers the bytes in
// a buffer and passes them to the sink. One difference: the library's stream hands its
// transcoder the text in pieces of 512 units, and a surrogate pair cut in two there sends its
// UTF-8 transcoder round for ever (text results, and unescaped text in HTML); here a high
// surrogate waits for the unit after it.
class CResultOutput {
public:
    // How the library writes a name's characters, which decides how its XML writer works.
    enum class EForm {
        Utf8,  // "UTF-8": the writer encodes the characters itself
        Utf16, // "UTF-16", "UTF-16LE", "UTF-16BE": the code units as they are, in the machine's
               // byte order
        Other, // a single-byte encoding: the library's transcoder for the name, asked
               // character by character
    };

    // The output for the encoding a stylesheet asks for (empty: UTF-8), or null when these
    // writers do not cover it and the library's own formatter must make the result. An encoding
    // the system does not know is written as UTF-8, as the library does.
    static std::unique_ptr<CResultOutput> Make(const xalanc::XalanDOMString &requested,
                                               CByteSink &sink);
    ~CResultOutput();
    CResultOutput(const CResultOutput &) = delete;
    CResultOutput &operator=(const CResultOutput &) = delete;

    // The encoding's name as the result spells it (declaration, <META>): the stylesheet's own
    // spelling, or "UTF-8" where the library falls back to it.
    const xalanc::XalanDOMString &Name() const { return m_name; }
    EForm Form() const { return m_form; }
    // The highest character the library writes as itself in HTML, from the name alone.
    XMLCh MaximumCharacter() const { return m_maximum; }
    // Whether the encoding has a character (the library's question to its transcoder).
    bool CanEncode(char32_t character) const;

    // Markup, always ASCII.
    void Ascii(char c) {
        if (m_form == EForm::Utf16 || m_nPendingHigh != 0) {
            WideUnit(static_cast<unsigned char>(c));
            return;
        }
        if (m_nFree == 0)
            Drain();
        *m_pNext++ = c;
        --m_nFree;
    }
    template <size_t N> void Ascii(const char (&text)[N]) { Ascii(text, N - 1); }
    void Ascii(const char *text, size_t length) {
        if (length <= m_nFree && m_form != EForm::Utf16 && m_nPendingHigh == 0) {
            std::memcpy(m_pNext, text, length);
            m_pNext += length;
            m_nFree -= length;
            return;
        }
        for (size_t i = 0; i < length; ++i)
            Ascii(text[i]);
    }
    // A UTF-16 code unit of text. A surrogate pair may arrive in two calls.
    void Unit(XMLCh unit) {
        if (IsPlainAscii(unit) && m_nPendingHigh == 0 && m_form != EForm::Utf16) {
            if (m_nFree == 0)
                Drain();
            *m_pNext++ = static_cast<char>(unit);
            --m_nFree;
            return;
        }
        WideUnit(unit);
    }
    void Units(const XMLCh *units, size_t count);
    // A decimal character reference, "&#N;".
    void Reference(char32_t character);
    // Ends the result: everything goes to the sink. Fails (as the library's errors do) when a
    // high surrogate is left without its other half.
    void Finish();

    // An output of the same encoding into `sink`, in this one's state (a high surrogate
    // waiting), without the byte order mark that a result starts with.
    std::unique_ptr<CResultOutput> Copy(CByteSink &sink) const;
    void TakeState(const CResultOutput &other) { m_nPendingHigh = other.m_nPendingHigh; }
    bool SameState(const CResultOutput &other) const {
        return m_nPendingHigh == other.m_nPendingHigh;
    }
    // The bytes made so far, into the sink.
    void Flush() { Drain(); }
    // Bytes made elsewhere, after the ones made so far.
    void Bytes(const char *bytes, size_t count) {
        Drain();
        m_sink.Write(bytes, count);
    }

private:
    // ASCII without the zero, which some encodings lack: every encoding here has these
    // characters as single bytes of the same value.
    static bool IsPlainAscii(XMLCh unit) { return static_cast<XMLCh>(unit - 1) < 0x7F; }

    CResultOutput(CByteSink &sink, EForm form, const xalanc::XalanDOMString &name,
                  XERCES_CPP_NAMESPACE::XMLTranscoder *pTranscoder);

    void Drain();
    void WideUnit(XMLCh unit);
    void PutUnit16(XMLCh unit);
    void PutUtf8(char32_t character);
    void PutOther(XMLCh unit);
    void PutOtherSupplementary(char32_t character);
    void PutBytes(const char *bytes, size_t count);
    // What the transcoder makes of one character of the plane, learnt the first time it turns
    // up: whether it has it, and its bytes.
    uint16_t Probe(XMLCh unit) const;

    CByteSink &m_sink;
    const EForm m_form;
    const xalanc::XalanDOMString m_name;
    const XMLCh m_maximum;
    std::unique_ptr<XERCES_CPP_NAMESPACE::XMLTranscoder> m_pTranscoder;
    // For Other: per character of the plane kProbed, kHas when the encoding has it, kSingle
    // with the byte in the low bits when it is one byte.
    mutable std::unique_ptr<uint16_t[]> m_pTable;
    // A high surrogate waiting for what follows it.
    XMLCh m_nPendingHigh = 0;

    // Small enough that a cancelled run stops soon: every hand-over to the sink asks.
    static constexpr size_t kBufferSize = 4096;
    std::unique_ptr<char[]> m_pBuffer;
    char *m_pNext;
    size_t m_nFree;
};
