#include "StylesheetSource.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

using namespace XERCES_CPP_NAMESPACE;

const char16_t kXslNamespace[] = u"http://www.w3.org/1999/XSL/Transform";

namespace {

std::u16string Text(const XMLCh *text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

class CBuilder : public DefaultHandler {
public:
    void setDocumentLocator(const Locator *const locator) override { m_pLocator = locator; }
    void startElement(const XMLCh *const uri, const XMLCh *const localname,
                      const XMLCh *const qname, const Attributes &attrs) override {
        CSourceNode node;
        node.m_uri = Text(uri);
        node.m_local = Text(localname);
        node.m_qname = Text(qname);
        for (XMLSize_t i = 0; i < attrs.getLength(); ++i)
            node.m_attributes.push_back({Text(attrs.getURI(i)), Text(attrs.getLocalName(i)),
                                         Text(attrs.getQName(i)), Text(attrs.getValue(i))});
        if (m_pLocator != nullptr) {
            node.m_line = m_pLocator->getLineNumber();
            node.m_column = m_pLocator->getColumnNumber();
        }
        if (m_stack.empty()) {
            m_root = std::make_unique<CSourceNode>(std::move(node));
            m_stack.push_back(m_root.get());
        } else {
            m_stack.back()->m_children.push_back(std::move(node));
            m_stack.push_back(&m_stack.back()->m_children.back());
        }
    }
    void endElement(const XMLCh *const, const XMLCh *const, const XMLCh *const) override {
        m_stack.pop_back();
    }
    void characters(const XMLCh *const chars, const XMLSize_t length) override {
        if (m_stack.empty())
            return;
        std::vector<CSourceNode> &children = m_stack.back()->m_children;
        if (children.empty() || children.back().m_bElement) {
            CSourceNode text;
            text.m_bElement = false;
            children.push_back(std::move(text));
        }
        children.back().m_text.append(chars, length);
    }
    void fatalError(const SAXParseException &e) override { throw e; }

    std::unique_ptr<CSourceNode> m_root;

private:
    const Locator *m_pLocator = nullptr;
    std::vector<CSourceNode *> m_stack;
};

} // namespace

const std::u16string *CSourceNode::Attribute(const char16_t *name) const {
    for (const CAttribute &attribute : m_attributes)
        if (attribute.m_uri.empty() && attribute.m_local == name)
            return &attribute.m_value;
    return nullptr;
}

bool CSourceNode::IsXsl(const char16_t *name) const {
    return m_bElement && m_uri == kXslNamespace && m_local == name;
}

bool CSourceNode::IsSpace() const {
    for (const char16_t c : m_text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

std::unique_ptr<CSourceNode> ReadStylesheetSource(const CString &strXslt) {
    try {
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, false);
        reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        CBuilder builder;
        reader->setContentHandler(&builder);
        reader->setErrorHandler(&builder);
        MemBufInputSource input(reinterpret_cast<const XMLByte *>(strXslt.data()), strXslt.size(),
                                "stylesheet");
        reader->parse(input);
        return std::move(builder.m_root);
    } catch (...) {
        return nullptr;
    }
}
