// The XSLT library's work grows with the input as it should: position() looks at a node or two
// of the context list, node-sets, key tables and strings grow by appending, two node-sets in
// document order merge in one pass, key() hands out its node-sets without copying them at
// every call, and format-number() does not parse its pattern again at every call.
// Each is shown by a count (of nodes looked at, of allocations), never by a time; the library
// as the system ships it fails every one of these. The cases those paths take and the ones they
// leave to the search, the insertion and the parse as before give the bytes of the system's
// library.

#include "platform/RunContext.h"
#include "support/TestSupport.h"
#include "xml/document/SourceTree.h"
#include "xml/engine/XmlProcessor.h"

#include <gtest/gtest.h>
#include <unicode/uclean.h>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/MutableNodeRefList.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObjectFactoryDefault.hpp>
#include <xalanc/XPath/XPathEnvSupportDefault.hpp>
#include <xalanc/XPath/XPathExecutionContextDefault.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

using namespace XALAN_CPP_NAMESPACE;

namespace {

// A memory manager that counts what it hands out.
class CCountingMemoryManager : public MemoryManager {
public:
    MemoryManager *getExceptionMemoryManager() override {
        return XERCES_CPP_NAMESPACE::XMLPlatformUtils::fgMemoryManager;
    }
    void *allocate(XMLSize_t size) override {
        ++m_allocations;
        m_bytes += size;
        return ::operator new(size);
    }
    void deallocate(void *p) override { ::operator delete(p); }

    size_t m_allocations = 0;
    size_t m_bytes = 0;
};

// A context node list that counts the nodes it is asked for, its own search included.
class CCountingList : public NodeRefListBase {
public:
    explicit CCountingList(std::vector<XalanNode *> nodes) : m_nodes(std::move(nodes)) {}
    XalanNode *item(size_type index) const override {
        ++m_looks;
        return m_nodes[index];
    }
    size_type getLength() const override { return static_cast<size_type>(m_nodes.size()); }
    size_type indexOf(const XalanNode *node) const override {
        for (size_type i = 0; i < getLength(); ++i) {
            ++m_looks;
            if (m_nodes[i] == node)
                return i;
        }
        return npos;
    }

    mutable size_t m_looks = 0;

private:
    std::vector<XalanNode *> m_nodes;
};

class EngineWorkTest : public ::testing::Test {
protected:
    EngineWorkTest() : m_processor(m_context) {
        // A document of `kRows` row elements, each with one child.
        static const XMLCh kRoot[] = {'r', 0}, kRow[] = {'x', 0}, kCell[] = {'v', 0};
        static const XMLCh kText[] = {'1', 0};
        m_tree.StartElement(kRoot);
        for (size_t i = 0; i < kRows; ++i) {
            m_tree.StartElement(kRow);
            m_tree.StartElement(kCell);
            m_tree.Text(kText, 1);
            m_tree.EndElement(kCell);
            m_tree.EndElement(kRow);
        }
        m_tree.EndElement(kRoot);
        m_tree.Finish();
        for (XalanNode *row = m_tree.getDocument()->getDocumentElement()->getFirstChild();
             row != nullptr; row = row->getNextSibling())
            m_rows.push_back(row);
    }

    static constexpr size_t kRows = 4000;
    CRunContext m_context;
    CXmlProcessor m_processor; // keeps the libraries started
    CSourceTree m_tree;
    std::vector<XalanNode *> m_rows; // in document order
};

// Runs `xslt` over `xml` with the transformer's memory from `manager`; gives the result.
std::string Transform(MemoryManager &manager, const std::string &xml, const std::string &xslt) {
    XalanTransformer transformer(manager);
    std::istringstream xmlStream(xml), xsltStream(xslt);
    std::ostringstream out;
    const int status =
        transformer.transform(XSLTInputSource(xmlStream, manager),
                              XSLTInputSource(xsltStream, manager), XSLTResultTarget(out, manager));
    EXPECT_EQ(status, 0) << transformer.getLastError();
    return out.str();
}

std::string RowsXml(size_t count) {
    std::string xml = "<r>";
    for (size_t i = 0; i < count; ++i)
        xml += "<x k=\"" + std::to_string(i % 2) + "\">" + std::to_string(i) + "</x>";
    return xml + "</r>";
}

const char kStylesheetStart[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>";

TEST_F(EngineWorkTest, PositionLooksAtTheNodeAfterTheLastOneFound) {
    std::vector<XalanNode *> nodes(m_rows.begin(), m_rows.end());
    CCountingList list(nodes);
    CCountingList inner({m_rows[0], m_rows[1]});
    XPathExecutionContextDefault xpathContext(XalanMemMgrs::getDefaultXercesMemMgr());
    xpathContext.pushContextNodeList(list);
    // In order, as for-each and apply-templates ask, with a list pushed and popped over it in
    // every row (a nested for-each): the position of every row, each asked twice.
    for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_EQ(xpathContext.getContextNodeListPosition(*nodes[i]), i + 1);
        xpathContext.pushContextNodeList(inner);
        EXPECT_EQ(xpathContext.getContextNodeListPosition(*m_rows[1]), 2u);
        xpathContext.popContextNodeList();
        ASSERT_EQ(xpathContext.getContextNodeListPosition(*nodes[i]), i + 1);
    }
    EXPECT_LE(list.m_looks, 3 * nodes.size()) << "a search from the start at every call";
    // Out of order, and a node that is not in the list: the search, with the same answers.
    const size_t picks[] = {17, 3, 3, 2500, 0, kRows - 1};
    for (size_t i : picks)
        EXPECT_EQ(xpathContext.getContextNodeListPosition(*nodes[i]), i + 1) << i;
    EXPECT_EQ(xpathContext.getContextNodeListPosition(*m_tree.getDocument()), 0u);
    xpathContext.popContextNodeList();
}

TEST_F(EngineWorkTest, NodeSetsGrowByAppendingAndMergeInOnePass) {
    XalanSourceTreeDOMSupport domSupport;
    XPathEnvSupportDefault envSupport;
    XObjectFactoryDefault factory;
    XPathExecutionContextDefault xpathContext(envSupport, domSupport, factory);

    // One node at a time in document order, the duplicate of the last one left out.
    CCountingMemoryManager appendMemory;
    MutableNodeRefList appended(appendMemory);
    for (XalanNode *row : m_rows) {
        appended.addNodeInDocOrder(row, xpathContext);
        appended.addNodeInDocOrder(row, xpathContext);
    }
    ASSERT_EQ(appended.getLength(), m_rows.size());
    EXPECT_LT(appendMemory.m_allocations, 100u) << "the list grew by one node at each append";

    // The odd rows, and the first and the next to last row, into the even rows, from a list in
    // document order and from one in reverse: every row once.
    std::vector<XalanNode *> other;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (i % 2 == 1 || i == 0 || i == m_rows.size() - 2)
            other.push_back(m_rows[i]);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse document order" : "document order");
        CCountingMemoryManager memory;
        MutableNodeRefList even(memory), odd(memory);
        for (size_t i = 0; i < m_rows.size(); i += 2)
            even.addNode(m_rows[i]);
        even.setDocumentOrder();
        for (size_t i = 0; i < other.size(); ++i)
            odd.addNode(other[reverse ? other.size() - 1 - i : i]);
        if (reverse)
            odd.setReverseDocumentOrder();
        else
            odd.setDocumentOrder();
        memory.m_allocations = 0;
        even.addNodesInDocOrder(odd, xpathContext);
        ASSERT_EQ(even.getLength(), m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            ASSERT_EQ(even.item(static_cast<NodeRefListBase::size_type>(i)), m_rows[i]) << i;
        EXPECT_LT(memory.m_allocations, 10u) << "a node inserted at a time";
    }
}

TEST_F(EngineWorkTest, StringsGrowByMoreThanTheCharactersAppended) {
    // A character at a time, as translate() and normalize-space() build their results, and
    // in pieces.
    CCountingMemoryManager memory;
    XalanDOMString text(memory);
    const XalanDOMChar piece[] = {'a', 'b', 'c'};
    for (size_t i = 0; i < 10000; ++i) {
        text.push_back(XalanDOMChar('0' + i % 10));
        text.append(piece, 3);
    }
    ASSERT_EQ(text.length(), 40000u);
    EXPECT_EQ(text[4], XalanDOMChar('1'));
    EXPECT_EQ(text[39999], XalanDOMChar('c'));
    EXPECT_LT(memory.m_allocations, 100u) << "the string copied at every append";
}

TEST(EngineTransformationTest, KeyTablesAndPathsGrowLinearly) {
    CRunContext context;
    CXmlProcessor processor(context);
    const std::string cases[] = {
        // A key whose one value holds every row: its list built in the walk.
        std::string(kStylesheetStart) +
            "<xsl:key name=\"k\" match=\"x\" use=\"'a'\"/>"
            "<xsl:template match=\"/\"><xsl:value-of select=\"count(key('k', 'a'))\"/>"
            "</xsl:template></xsl:stylesheet>",
        // A path step from every row: each row's text appended to one node-set.
        std::string(kStylesheetStart) +
            "<xsl:template match=\"/\"><xsl:value-of select=\"count(/r/x/text())\"/>"
            "</xsl:template></xsl:stylesheet>",
    };
    for (const std::string &xslt : cases) {
        SCOPED_TRACE(xslt);
        // The memory a transformation takes for twice the rows: twice as much, give or take
        // the stylesheet and the tree, where growing a list one node at a time took four
        // times as much.
        size_t bytes[2] = {};
        for (int i = 0; i < 2; ++i) {
            CCountingMemoryManager memory;
            const size_t count = 20000 << i;
            const std::string result = Transform(memory, RowsXml(count), xslt);
            EXPECT_EQ(result, std::to_string(count));
            bytes[i] = memory.m_bytes;
        }
        EXPECT_LT(static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]), 2.6)
            << bytes[0] << " and " << bytes[1] << " bytes";
    }
}

TEST(EngineTransformationTest, KeyNodeSetsAreNotCopiedAtEveryCall) {
    // 200 nested calls each hold a node-set from a key of 2 000 nodes: a copy of the group at
    // every call (key() as it was), or a list grown to the group's size to keep its first node
    // (a numbered predicate on a node-set value as it was), takes 200 * 2 000 pointers more than
    // the same calls on a key value without nodes.
    CRunContext context;
    CXmlProcessor processor(context);
    const auto stylesheet = [](const std::string &held) {
        return std::string(kStylesheetStart) +
               "<xsl:key name=\"k\" match=\"x\" use=\"'a'\"/>"
               "<xsl:template match=\"/\"><xsl:call-template name=\"hold\">"
               "<xsl:with-param name=\"i\" select=\"1\"/></xsl:call-template></xsl:template>"
               "<xsl:template name=\"hold\"><xsl:param name=\"i\"/>"
               "<xsl:variable name=\"held\" select=\"" +
               held +
               "\"/><xsl:if test=\"$i &lt; 200\"><xsl:call-template name=\"hold\">"
               "<xsl:with-param name=\"i\" select=\"$i + 1\"/></xsl:call-template></xsl:if>"
               "<xsl:value-of select=\"count($held)\"/>,</xsl:template></xsl:stylesheet>";
    };
    const std::string xml = RowsXml(2000);
    const auto bytes = [&](const std::string &held, const std::string &each) {
        CCountingMemoryManager memory;
        std::string expected;
        for (int i = 0; i < 200; ++i)
            expected += each + ",";
        EXPECT_EQ(Transform(memory, xml, stylesheet(held)), expected) << held;
        return memory.m_bytes;
    };
    const size_t none = bytes("key('k', 'b')", "0");
    const size_t group = size_t{200} * 2000 * sizeof(void *);
    for (const char *held : {"key('k', 'a')", "key('k', 'a')[1]"}) {
        const size_t more = bytes(held, held[13] == '[' ? "1" : "2000") - none;
        EXPECT_LT(more, group / 8) << held << ": " << more << " bytes more";
    }
}

TEST(EngineTransformationTest, NothingKeptCarriesOverToTheNextTransformation) {
    // The node-sets of the keys and the formatters of the patterns are kept for a
    // transformation; one compiled stylesheet over other documents gives what a fresh
    // transformer gives.
    CRunContext context;
    CXmlProcessor processor(context);
    const std::string xslt =
        std::string(kStylesheetStart) +
        "<xsl:decimal-format name=\"cz\" decimal-separator=\",\" grouping-separator=\".\"/>"
        "<xsl:key name=\"k\" match=\"x\" use=\"@k\"/>"
        "<xsl:template match=\"/\"><xsl:for-each select=\"r/x\">"
        "<xsl:value-of select=\"concat(count(key('k', @k)), key('k', @k)[1], '|',"
        " format-number(. div 3, '#.##0,00', 'cz'), '|', format-number(. div 3, '0.0'))\"/>;"
        "</xsl:for-each></xsl:template></xsl:stylesheet>";
    XalanTransformer transformer;
    std::istringstream xsltStream(xslt);
    const XalanCompiledStylesheet *compiled = nullptr;
    ASSERT_EQ(transformer.compileStylesheet(XSLTInputSource(xsltStream), compiled), 0)
        << transformer.getLastError();
    for (const size_t count : {12, 5, 30, 12}) {
        SCOPED_TRACE(count);
        const std::string xml = RowsXml(count);
        std::istringstream xmlStream(xml);
        std::ostringstream out;
        ASSERT_EQ(
            transformer.transform(XSLTInputSource(xmlStream), compiled, XSLTResultTarget(out)), 0)
            << transformer.getLastError();
        CCountingMemoryManager memory;
        EXPECT_EQ(out.str(), Transform(memory, xml, xslt));
    }
}

// ICU's allocations while `g_countIcu` is set.
bool g_countIcu = false;
size_t g_icuAllocations = 0;

void *IcuAlloc(const void *, size_t size) {
    if (g_countIcu)
        ++g_icuAllocations;
    return std::malloc(size);
}
void *IcuRealloc(const void *, void *p, size_t size) {
    if (g_countIcu)
        ++g_icuAllocations;
    return std::realloc(p, size);
}
void IcuFree(const void *, void *p) {
    std::free(p);
}

TEST(EngineTransformationTest, FormatNumberParsesEachPatternOnce) {
    // ICU allocates with malloc by default, so the counting functions can take over from it
    // while it runs, and free what it allocated before.
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, IcuAlloc, IcuRealloc, IcuFree, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    CRunContext context;
    CXmlProcessor processor(context);
    const std::string xslt =
        std::string(kStylesheetStart) +
        "<xsl:decimal-format name=\"cz\" decimal-separator=\",\" grouping-separator=\".\"/>"
        "<xsl:template match=\"/\"><xsl:for-each select=\"r/x\">"
        "<xsl:value-of select=\"format-number(., '#.##0,00', 'cz')\"/>;"
        "<xsl:value-of select=\"format-number(. * 1000, '#,##0.0')\"/>;"
        "</xsl:for-each></xsl:template></xsl:stylesheet>";
    // The allocations ICU makes for the second thousand rows: once the patterns are parsed,
    // formatting a number takes none or one, where parsing the pattern again took dozens.
    size_t allocations[2] = {};
    std::string results[2];
    for (int i = 0; i < 2; ++i) {
        CCountingMemoryManager memory;
        g_icuAllocations = 0;
        g_countIcu = true;
        results[i] = Transform(memory, RowsXml(1000u << i), xslt);
        g_countIcu = false;
        allocations[i] = g_icuAllocations;
    }
    EXPECT_EQ(results[0].substr(0, 40), "0,00;0.0;1,00;1,000.0;2,00;2,000.0;3,00;");
    EXPECT_EQ(results[1].substr(results[1].size() - 21), "1.999,00;1,999,000.0;");
    const size_t perRow = (allocations[1] - allocations[0]) / 1000;
    EXPECT_LE(perRow, 4u) << allocations[0] << " and " << allocations[1] << " allocations";
}

// Every shortcut and the cases beside it: positions in nested lists, after sorting, in
// predicates and on reverse axes; numbered predicates on node-set values in and out of range;
// keys with one value, several and none, on elements and attributes, unknown values, on
// result tree fragments made and dropped in a loop; unions
// that merge; more format-number() patterns than are kept, a decimal format, a refused pattern;
// strings built a character at a time.
const char kEdgeStylesheet[] = R"xsl(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:xalan="http://xml.apache.org/xalan">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:decimal-format name="cz" decimal-separator="," grouping-separator="."/>
  <xsl:key name="k" match="x" use="@k"/>
  <xsl:key name="t" match="x" use="."/>
  <xsl:key name="a" match="@k" use="."/>
  <xsl:variable name="all" select="/r/x"/>
  <xsl:variable name="even" select="/r/x[@k = 0]"/>
  <xsl:variable name="odd" select="/r/x[@k = 1]"/>
  <xsl:template match="/">
    <xsl:for-each select="$all">
      <xsl:value-of select="position()"/>:<xsl:for-each select="../x[position() &lt; 3]">
        <xsl:value-of select="position()"/></xsl:for-each>
      <xsl:value-of select="position() mod 2"/>,</xsl:for-each>
    <xsl:text>&#10;</xsl:text>
    <xsl:apply-templates select="$all[position() mod 7 = 3]">
      <xsl:sort select="." data-type="number" order="descending"/>
    </xsl:apply-templates>
    <xsl:text>&#10;</xsl:text>
    <xsl:for-each select="$all[last()]/preceding-sibling::x[position() &lt; 4]">
      <xsl:value-of select="concat(., '@', position(), ' ')"/></xsl:for-each>
    <xsl:for-each select="$all[5]/ancestor-or-self::*">
      <xsl:value-of select="concat(name(), position())"/></xsl:for-each>
    <xsl:text>&#10;</xsl:text>
    <xsl:value-of select="concat($all[1], '|', $all[3], '|', $all[0], '|', $all[1.5], '|',
        $all[100000], '|', $all[2][1], '|', $all[2][2], '|', count($all[4][1]), '|',
        count($odd[1] | $even[1]), '|', key('k', '1')[2], '|', key('k', '7')[1], '|',
        count(key('k', '0')), '|', count(key('t', $all[position() &lt; 4])), '|',
        count(key('a', '1')), '|', name(key('a', '0')[1]/..), '|',
        count(key('k', $all[1]/@k) | key('k', $all[2]/@k)))"/>
    <xsl:text>&#10;</xsl:text>
    <xsl:for-each select="$all[position() &lt;= 6]">
      <xsl:variable name="fragment">
        <x k="1"><xsl:value-of select="."/></x><x k="{position() mod 2}">b</x><x k="0">c</x>
      </xsl:variable>
      <xsl:for-each select="xalan:nodeset($fragment)">
        <xsl:value-of select="concat(count(key('k', '1')), key('k', '1')[1], ';')"/>
      </xsl:for-each>
    </xsl:for-each>
    <xsl:text>&#10;</xsl:text>
    <xsl:for-each select="($odd | $even)[position() &lt; 6] | ($even | $odd)[last()]">
      <xsl:value-of select="."/>,</xsl:for-each>
    <xsl:value-of select="sum($odd/text() | $even/text())"/>,<xsl:value-of
        select="count(//x/text() | //@k)"/>
    <xsl:text>&#10;</xsl:text>
    <xsl:for-each select="$all[position() &lt;= 80]">
      <xsl:value-of select="format-number(. * 1.5, concat(substring('#,##0', 1 + position() mod 3),
          '.', substring('000000000000000000000000000000000000', 1, position() mod 37)))"/>
      <xsl:value-of select="format-number(.,
          substring('#0.0#,##0.00;(#)0.000%', 1 + position() mod 9, 5))"/>
      <xsl:value-of select="format-number(., '#.##0,0', 'cz')"/>/</xsl:for-each>
    <xsl:value-of select="format-number(1234.5, '#.##0,00;-#', 'cz')"/>
    <xsl:value-of select="format-number(-2, '0.0')"/>
    <xsl:value-of select="format-number(1 div 0, '0')"/>
    <xsl:text>&#10;</xsl:text>
    <xsl:value-of select="translate(normalize-space(concat(' a  ', string(/r), ' ')),
        '0123', 'ab&#x10D;')"/>
  </xsl:template>
  <xsl:template match="x">
    <xsl:value-of select="concat(., '#', position(), '/', last(), ' ')"/>
  </xsl:template>
</xsl:stylesheet>
)xsl";

TEST(EngineTransformationTest, ShortcutsGiveTheSystemLibrarysBytes) {
    CTempDir dir;
    const std::string xml = dir / "rows.xml", xslt = dir / "edge.xsl";
    WriteFileBytes(xml, RowsXml(300));
    WriteFileBytes(xslt, kEdgeStylesheet);
    const CProcessResult system =
        RunProcess({UBIX_SYSTEM_XALAN_PROGRAM, "-o", dir / "system.txt", xml, xslt});
    ASSERT_EQ(system.m_status, 0) << system.m_err;
    const std::string expected = ReadFileBytes(dir / "system.txt");
    ASSERT_GT(expected.size(), 3000u);
    const CProcessResult ours =
        RunProcess({BatchProgram(), "--xml", xml, "--xslt", xslt, "--result", dir / "ours.txt"});
    ASSERT_EQ(ours.m_status, 0) << ours.m_err;
    EXPECT_EQ(ReadFileBytes(dir / "ours.txt"), expected);
}

} // namespace
