// What the library and its parser say while they work, passed on to the user.
#pragma once

#include "XmlString.h"
#include "platform/UserInterface.h"

#include <xalanc/Include/XalanMemoryManagement.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <ostream>
#include <streambuf>

// What the library says while it works, besides the error that ends a transformation (its
// warnings, xsl:message), goes to the user as it comes, file URIs shown as paths. Under the
// strict rule the first warning is kept instead, to fail the transformation with; what the
// stylesheet's xsl:message says is never a warning.
class CLibraryMessages {
public:
    explicit CLibraryMessages(CUserInterface &ui) : m_ui(ui) {}

    void SetStrict(bool bStrict) { m_bStrict = bStrict; }
    // For each transformation: no warning kept yet.
    void Begin() { m_strWarning.clear(); }
    // The first warning of the transformation under the strict rule, or empty.
    const CString &Warning() const { return m_strWarning; }
    // Shows the warning kept, for a transformation that failed for another reason.
    void ShowKept();

    // A text of the library's warning stream: a warning, or an xsl:message.
    void Report(CString text);
    void ReportWarning(CString text);

private:
    void Show(CString text) const;

    CUserInterface &m_ui;
    bool m_bStrict = false;
    CString m_strWarning;
};

// A stream that hands on what it is given in the pieces it was written in: the library writes
// each warning or message whole, in one piece (a text up to its line end, or one write).
class CPieceBuffer : public std::streambuf {
protected:
    virtual void Piece(CString piece) = 0;

    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            m_pending.push_back(traits_type::to_char_type(ch));
        if (traits_type::eq_int_type(ch, '\n'))
            Hand();
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        m_pending.append(s, static_cast<size_t>(n));
        Hand();
        return n;
    }

private:
    void Hand() {
        CString piece;
        piece.swap(m_pending);
        Piece(std::move(piece));
    }

    CString m_pending;
};

// The library's warning stream, to the user.
class CMessageBuffer : public CPieceBuffer {
public:
    explicit CMessageBuffer(CLibraryMessages &messages) : m_messages(messages) {}

protected:
    void Piece(CString piece) override { m_messages.Report(std::move(piece)); }

private:
    CLibraryMessages &m_messages;
};

// Parse errors in the document or the stylesheet end the transformation as the library's own
// handling does, but without it printing them on the console first: the message reaches the
// user through the error text. Warnings reach the user as the library's other messages.
class CQuietParseErrors : public XERCES_CPP_NAMESPACE::ErrorHandler {
public:
    explicit CQuietParseErrors(CLibraryMessages &messages) : m_messages(messages) {}

    void warning(const XERCES_CPP_NAMESPACE::SAXParseException &e) override { Report(e); }
    void error(const XERCES_CPP_NAMESPACE::SAXParseException &e) override { Report(e); }
    void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException &e) override { throw e; }
    void resetErrors() override {}

private:
    void Report(const XERCES_CPP_NAMESPACE::SAXParseException &e) {
        XALAN_CPP_NAMESPACE::XalanDOMString text(
            XALAN_CPP_NAMESPACE::XalanMemMgrs::getDefaultXercesMemMgr());
        XALAN_CPP_NAMESPACE::XSLException::defaultFormat(e.getMessage(), e.getSystemId(),
                                                         e.getLineNumber(), e.getColumnNumber(),
                                                         u"SAXParseException", text);
        m_messages.ReportWarning(ToLocal(text.c_str()));
    }

    CLibraryMessages &m_messages;
};

// Parse errors of a stylesheet compiled only to be looked at (and, by the streaming route, run):
// whatever the parser says of it is said again, to the user, by the transformation that reads
// it after a refusal, so nothing is reported here; a fatal error still ends the parse.
class CSilentParseErrors : public XERCES_CPP_NAMESPACE::ErrorHandler {
public:
    void warning(const XERCES_CPP_NAMESPACE::SAXParseException &) override {}
    void error(const XERCES_CPP_NAMESPACE::SAXParseException &) override {}
    void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException &e) override { throw e; }
    void resetErrors() override {}
};

// The library's warnings and messages, and those of its parser.
struct CMessageStream {
    explicit CMessageStream(CUserInterface &ui)
        : m_messages(ui), m_buffer(m_messages), m_errors(m_messages) {}

    CLibraryMessages m_messages;
    CMessageBuffer m_buffer;
    std::ostream m_stream{&m_buffer};
    CQuietParseErrors m_errors;
};
