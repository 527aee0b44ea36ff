#include "InputCheck.h"

#include "xml/engine/XmlString.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <algorithm>
#include <cstring>
#include <map>

XERCES_CPP_NAMESPACE_USE

CString DepthMessage(const char *what) {
    return CString("the ") + what + " nests elements deeper than " +
           std::to_string(kMaxElementDepth) + " levels";
}

CString NestingMessage() {
    return "an expression in the stylesheet nests parentheses and brackets deeper than " +
           std::to_string(kMaxExpressionNesting) + " levels";
}

CString OperatorsMessage() {
    return Format("výraz v XSLT má víc než %zu operátorů", kMaxExpressionOperators);
}

CString AttributesMessage() {
    return Format("prvek má víc než %zu atributů", kMaxAttributes);
}

CString TopLevelVariablesMessage() {
    return Format("XSLT má víc než %zu globálních proměnných a parametrů", kMaxTopLevelVariables);
}

CString ModulesMessage() {
    return Format("XSLT vkládá (xsl:include, xsl:import) víc než %zu souborů",
                  kMaxStylesheetModules);
}

CString ModuleNestingMessage() {
    return Format("XSLT vkládá soubory (xsl:include, xsl:import) do sebe hlouběji než %zu úrovní",
                  kMaxStylesheetNesting);
}

CString EntityTextMessage(uint64_t limit) {
    return Format("entity by se rozvinuly na víc než %llu znaků",
                  static_cast<unsigned long long>(limit));
}

CString ZeroCharacterMessage(size_t nLine, size_t nColumn) {
    return Format("XML nepřipouští nulový znak (řádek %zu, sloupec %zu)", nLine, nColumn);
}

CString NoXsltElementMessage() {
    return "styl neobsahuje žádný prvek XSLT (ze jmenného prostoru "
           "http://www.w3.org/1999/XSL/Transform)";
}

namespace {

// Calls `each` for every character of an expression outside its string literals.
template <class Each> void ForExpressionCharacters(const XMLCh *value, Each each) {
    XMLCh quote = 0;
    for (const XMLCh *p = value; *p != 0; ++p) {
        if (quote != 0) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else {
            each(p);
        }
    }
}

} // namespace

size_t ExpressionNesting(const XMLCh *value) {
    size_t depth = 0;
    size_t deepest = 0;
    ForExpressionCharacters(value, [&](const XMLCh *p) {
        if (*p == '(' || *p == '[')
            deepest = std::max(deepest, ++depth);
        else if (*p == ')' || *p == ']')
            depth -= depth > 0;
    });
    return deepest;
}

size_t ExpressionOperators(const XMLCh *value) {
    size_t operators = 0;
    const XMLCh *start = value;
    ForExpressionCharacters(value, [&](const XMLCh *p) {
        switch (*p) {
        case '+':
        case '-':
        case '*':
        case '=':
        case '<':
        case '>':
            ++operators;
            break;
        case 'd':
        case 'm': {
            // "div" and "mod" as words of their own.
            const XMLCh *word = *p == 'd' ? u"div" : u"mod";
            if ((p == start || !IsNameUnit(p[-1])) && XMLString::startsWith(p, word) &&
                !IsNameUnit(p[3]))
                ++operators;
            break;
        }
        default:
            break;
        }
    });
    return operators;
}

namespace {

// Ends the check's parse at the first limit a text exceeds.
struct CLimitExceeded {};

const XMLCh kXsltNamespace[] = u"http://www.w3.org/1999/XSL/Transform";

class CTextCheckParser : public SAXParser, private HandlerBase {
public:
    // `pCounts` for a stylesheet module, null for a document.
    CTextCheckParser(const CTextScan &scan, size_t nText, CStylesheetCounts *pCounts,
                     CCheckReader *pResolver)
        : m_scan(scan), m_pCounts(pCounts), m_pResolver(pResolver),
          m_nEntityTextLimit(
              std::min(kMaxEntityText, std::max(kFreeEntityText, kEntityTextRatio * nText))) {
        // The parser hands its errors to error() below only while it has an error handler;
        // the library's default one stops the parse at the first fatal error. The document
        // type's declarations reach this object only while it is a DTD handler too.
        setErrorHandler(this);
        setDocumentHandler(this);
        setDTDHandler(this);
        setSecurityManager(&m_securityManager);
        setDoNamespaces(true);
        if (pResolver != nullptr)
            setXMLEntityResolver(pResolver);
    }

    bool Check(const CString &text, const XMLCh *systemId, CString &strError) {
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(),
                                 systemId != nullptr ? systemId : u"");
        m_pSystemId = systemId;
        try {
            parse(source);
        } catch (...) {
        }
        // Known before the library parses the module, which reads the modules it names.
        if (m_pResolver != nullptr)
            for (auto &reference : m_references)
                m_pResolver->NoteModuleReference(reference.first, std::move(reference.second));
        strError = m_strLimitError;
        return m_strLimitError.empty();
    }

    void error(const unsigned int errCode, const XMLCh *const msgDomain,
               const XMLErrorReporter::ErrTypes errType, const XMLCh *const errorText,
               const XMLCh *const systemId, const XMLCh *const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override {
        if (errCode == XMLErrs::EntityExpansionLimitExceeded &&
            XMLString::equals(msgDomain, XMLUni::fgXMLErrDomain))
            m_strLimitError = ToLocal(errorText);
        SAXParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum,
                         colNum);
    }

    void startElement(const XMLElementDecl &decl, const unsigned int urlId,
                      const XMLCh *const prefix, const RefVectorOf<XMLAttr> &attributes,
                      const XMLSize_t nAttributes, const bool bEmpty, const bool bRoot) override {
        if (++m_depth > kMaxElementDepth)
            Fail(DepthMessage(m_pCounts ? "stylesheet" : "document"));
        if (nAttributes > kMaxAttributes)
            Fail(AttributesMessage());
        for (XMLSize_t i = 0; i < nAttributes; ++i) {
            const XMLAttr *pAttribute = attributes.elementAt(i);
            // A default from the document type is copied into every element that omits it.
            if (!pAttribute->getSpecified())
                AddEntityText(XMLString::stringLen(pAttribute->getValue()));
            if (m_pCounts == nullptr)
                continue;
            if (ExpressionNesting(pAttribute->getValue()) > kMaxExpressionNesting)
                Fail(NestingMessage());
            if (ExpressionOperators(pAttribute->getValue()) > kMaxExpressionOperators)
                Fail(OperatorsMessage());
        }
        const bool bXslt = m_pCounts != nullptr &&
                           XMLString::equals(getScanner().getURIText(urlId), kXsltNamespace);
        if (bXslt) {
            ++m_pCounts->m_nXsltElements;
            NoteModuleReference(decl.getBaseName(), attributes, nAttributes);
        }
        if (bXslt && m_depth == 2 &&
            (XMLString::equals(decl.getBaseName(), u"variable") ||
             XMLString::equals(decl.getBaseName(), u"param")) &&
            ++m_pCounts->m_nTopLevelVariables > kMaxTopLevelVariables)
            Fail(TopLevelVariablesMessage());
        // An empty element has no end of its own.
        m_depth -= bEmpty;
        (void)prefix;
        (void)bRoot;
    }
    void endElement(const XMLElementDecl &, const unsigned int, const bool,
                    const XMLCh *const) override {
        m_depth -= m_depth > 0;
    }

    void entityDecl(const DTDEntityDecl &decl, const bool bParameter,
                    const bool bIgnored) override {
        if (bParameter || bIgnored || decl.isUnparsed())
            return;
        CEntity entity;
        if (decl.isExternal()) {
            entity.m_bExternal = true;
            entity.m_value = NullToEmpty(decl.getSystemId());
            entity.m_base = NullToEmpty(decl.getBaseURI());
        } else {
            entity.m_value.assign(decl.getValue(), decl.getValueLen());
        }
        m_entities.emplace(decl.getName(), std::move(entity));
    }
    // The declarations are known before the first element, whose attribute values may already
    // expand them: the text every reference after the document type adds is counted here.
    void endIntSubset() override { CountReferences(); }
    void endExtSubset() override { CountReferences(); }

private:
    // The SAX handler's overloads of the same names, which the parser's own replace here.
    using HandlerBase::endElement;
    using HandlerBase::error;
    using HandlerBase::startElement;

    struct CEntity {
        bool m_bExternal = false;
        std::u16string m_value; // or, external, its system identifier
        std::u16string m_base;
        uint64_t m_expanded = 0;
        enum { New, Counting, Counted } m_state = New;
    };

    static std::u16string NullToEmpty(const XMLCh *text) {
        return text != nullptr ? std::u16string(text) : std::u16string();
    }

    // Where an xsl:include or xsl:import names its module, for the report of a module that
    // cannot be read; the first place in this module that names it.
    void NoteModuleReference(const XMLCh *name, const RefVectorOf<XMLAttr> &attributes,
                             XMLSize_t nAttributes) {
        if (m_pResolver == nullptr ||
            !(XMLString::equals(name, u"include") || XMLString::equals(name, u"import")))
            return;
        for (XMLSize_t i = 0; i < nAttributes; ++i) {
            const XMLAttr *pAttribute = attributes.elementAt(i);
            if (!XMLString::equals(pAttribute->getQName(), u"href"))
                continue;
            const Locator *pLocator = getScanner().getLocator();
            CCheckReader::CReference reference;
            reference.m_strElement = "xsl:" + ToLocal(name);
            reference.m_strModuleUri = ToLocal(NullToEmpty(pLocator->getSystemId()).c_str());
            reference.m_nLine = pLocator->getLineNumber();
            reference.m_nColumn = pLocator->getColumnNumber();
            m_references.emplace(
                // The library resolves it against the module, whatever entity holds it.
                m_pResolver->ResolveReference(pAttribute->getValue(), m_pSystemId),
                std::move(reference));
            return;
        }
    }

    [[noreturn]] void Fail(CString message) {
        m_strLimitError = std::move(message);
        throw CLimitExceeded();
    }

    void AddEntityText(uint64_t n) {
        m_nEntityText = std::min(m_nEntityText + n, kMaxEntityText + 1);
        if (m_nEntityText > m_nEntityTextLimit)
            Fail(EntityTextMessage(m_nEntityTextLimit));
    }

    // How long an entity's text is once every reference in it is replaced in turn.
    uint64_t Expanded(CEntity &entity) {
        if (entity.m_state == CEntity::Counted)
            return entity.m_expanded;
        if (entity.m_state == CEntity::Counting)
            return 0; // a cycle, which the parser refuses itself
        entity.m_state = CEntity::Counting;
        uint64_t n = 0;
        if (entity.m_bExternal) {
            n = m_pResolver != nullptr
                    ? m_pResolver->EntitySize(entity.m_value.c_str(), entity.m_base.c_str())
                    : 0;
        } else {
            const std::u16string &value = entity.m_value;
            for (size_t i = 0; i < value.size() && n <= kMaxEntityText; ++i) {
                size_t end = i + 1;
                if (value[i] == '&' && end < value.size() && value[end] != '#') {
                    while (end < value.size() && IsNameUnit(value[end]))
                        ++end;
                    if (end < value.size() && value[end] == ';') {
                        n += Expanded(value.substr(i + 1, end - i - 1));
                        i = end;
                        continue;
                    }
                }
                ++n;
            }
        }
        entity.m_expanded = std::min(n, kMaxEntityText + 1);
        entity.m_state = CEntity::Counted;
        return entity.m_expanded;
    }
    // A name no declaration has (or one the linear pass could not spell) counts as the
    // largest entity: the parser refuses an undeclared one anyway.
    uint64_t Expanded(const std::u16string &name) {
        const auto found = m_entities.find(name);
        if (found != m_entities.end())
            return Expanded(found->second);
        uint64_t largest = 0;
        for (auto &entity : m_entities)
            largest = std::max(largest, Expanded(entity.second));
        return largest;
    }

    void CountReferences() {
        if (m_entities.empty())
            return;
        uint64_t n = 0;
        for (const auto &reference : m_scan.m_references) {
            const uint64_t each = Expanded(reference.first);
            n += each == 0 ? 0 : std::min(reference.second, (kMaxEntityText + 1) / each + 1) * each;
            if (n > kMaxEntityText)
                break;
        }
        // Counted once, at the end of the last part of the document type.
        m_nEntityText -= std::min(m_nEntityText, m_nReferenceText);
        m_nReferenceText = n;
        AddEntityText(n);
    }

    const CTextScan &m_scan;
    CStylesheetCounts *const m_pCounts;
    CCheckReader *const m_pResolver;
    const uint64_t m_nEntityTextLimit;
    SecurityManager m_securityManager;
    size_t m_depth = 0;
    std::map<std::u16string, CEntity> m_entities;
    uint64_t m_nEntityText = 0;
    uint64_t m_nReferenceText = 0;
    CString m_strLimitError;
    std::map<CString, CCheckReader::CReference> m_references; // by the module's URI
    const XMLCh *m_pSystemId = nullptr;
};

} // namespace

bool CheckStylesheetText(const CString &text, const XMLCh *systemId, CCheckReader *pResolver,
                         CStylesheetCounts &counts, CString &strError) {
    const CTextScan scan = ScanText(text);
    if (scan.m_nZeroLine != 0) {
        strError = ZeroCharacterMessage(scan.m_nZeroLine, scan.m_nZeroColumn);
        return false;
    }
    return CTextCheckParser(scan, text.size(), &counts, pResolver).Check(text, systemId, strError);
}

bool CheckDocumentText(const CString &text, const XMLCh *systemId, CCheckReader *pResolver,
                       CString &strError, CTextScan *pScan) {
    CTextScan scan = ScanText(text);
    bool bChecked = true;
    if (scan.m_nZeroLine != 0) {
        strError = ZeroCharacterMessage(scan.m_nZeroLine, scan.m_nZeroColumn);
        bChecked = false;
    } else if (scan.m_maxDepth > kMaxElementDepth) {
        strError = DepthMessage("document");
        bChecked = false;
    } else if (scan.m_maxAttributes > kMaxAttributes) {
        strError = AttributesMessage();
        bChecked = false;
    } else if (scan.m_bDoctype || scan.m_bUnreadable) {
        // Without a document type declaration no entity can add elements, attributes or text.
        bChecked =
            CTextCheckParser(scan, text.size(), nullptr, pResolver).Check(text, systemId, strError);
    }
    if (pScan != nullptr)
        *pScan = std::move(scan);
    return bChecked;
}
