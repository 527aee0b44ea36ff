// The program's own xsl:sort against the library's: bytes read (FuzzedDataProvider) as rows
// (names and numbers from pools of awkward values or made of awkward characters, keys missing
// or in another namespace, children to sort within) and a for-each or apply-templates with one
// to three xsl:sort elements (select, data-type, order, case-order, lang). The document is
// transformed once through the library's sort and once through ours; any difference in the
// result or in the error text stops the run.

#include "FuzzSupport.h"
#include "platform/RunContext.h"

#include "xml/engine/NodeSort.h"
#include "xml/engine/XmlProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// These strings go unescaped into element content and into double-quoted attributes, so they must
// already be valid markup: "&lt;" is spelled as an entity and no entry may hold a double quote.
// Several entries differ only in case, accent, outer space or composition, such as "é" against "e"
// followed by a combining accent, so that keys tie or nearly tie.
const char *const kTexts[] = {
    "čaj",       "Čaj",  "cukr", "chata", "Chata",    "CH",     "hrad",  "Hrad",  "HRAD",
    "řeka",      "Řeka", "ruka", "šíp",   "Šíp",      "sova",   "zub",   "žába",  "Žába",
    "a",         "A",    "á",    "Á",     "",         " ",      "ß",     "ss",    "é",
    "e\xcc\x81", "Ústí", "ústí", "ůl",    "x &lt; y", "  hrad", "hrad ", "Ďábel", "ó",
    "o",         "ǆ",    "Ǆ",    "ω",     "Ω",        "я",      "Я",     "😀",     "ab",
    "aB",        "Ab",   "a-b",  "a b",   "a\tb",     "ｆ",     "f",     "ﬁ",     "fi"};
// Spellings on both sides of what XPath 1.0 reads as a number: ".5", "5." and outer white space
// are in its grammar, while "+1" and "1 2" are not and give NaN. "0", "-0" and "00.00" are equal
// as numbers but differ as text.
const char *const kNumbers[] = {"10",
                                "9",
                                "-0",
                                "0",
                                "abc",
                                "",
                                " 5 ",
                                "-3.5",
                                "1e3",
                                "NaN",
                                "Infinity",
                                "-Infinity",
                                "0.1",
                                ".5",
                                "5.",
                                "+1",
                                "007",
                                "-0.0",
                                "3",
                                "  -2\t",
                                "٣",
                                "1.",
                                "-",
                                ".",
                                "00.00",
                                "12345678901234567890",
                                "0.30000000000000004",
                                "135792468",
                                "-.5",
                                "1 2"};
// Each goes inside a double-quoted select attribute, so string literals here use single quotes.
// "p:jmeno" and "$v" depend on the namespace and the variable that Stylesheet declares.
const char *const kSelects[] = {"jmeno",
                                "cislo",
                                "@k",
                                ".",
                                "t[2]",
                                "*[1]",
                                "t",
                                "cislo * 2 - 1",
                                "../r[1]/jmeno = jmeno",
                                "p:jmeno",
                                "jmeno/text()",
                                "string(jmeno)",
                                "jmeno | cislo",
                                "$v",
                                "'x'"};
// The last entry is an attribute value template, so its language is known only when the
// transformation runs.
const char *const kLanguages[] = {"cs", "en",    "de",    "sk",    "sv",
                                  "",   "xx-YY", "en-US", "cs-CZ", "{@k}"};
// Pieces that Value joins. "ch" and "&amp;" are single entries: the first makes the Czech digraph
// frequent, the second keeps an entity from being cut apart.
const char *const kCharacters[] = {"a", "A",         "č", "Č", "h", "ch",    "-", " ", "1",
                                   "é", "e\xcc\x81", "ß", "z", "Ž", "&amp;", "ı", "İ", "0"};

// The count must not be zero, or count - 1 would wrap round. Once the input's bytes run out, the
// provider returns the lower bound, so the first entry is picked.
std::string Pick(FuzzedDataProvider &data, const char *const *values, size_t count) {
    return values[data.ConsumeIntegralInRange<size_t>(0, count - 1)];
}
// A macro because std::size needs the array itself; inside Pick it is only a pointer.
#define PICK(data, values) Pick(data, values, std::size(values))

std::string Value(FuzzedDataProvider &data, bool bNumber) {
    if (data.ConsumeBool())
        return bNumber ? PICK(data, kNumbers) : PICK(data, kTexts);
    // A made value ignores bNumber, so numeric keys get letters too. With no bytes left both
    // choices come out as zero and the value is empty.
    std::string value;
    for (int n = data.ConsumeIntegralInRange(0, 4); n > 0; --n)
        value += PICK(data, kCharacters);
    return value;
}

// The row count is drawn first, so a short input can still ask for 40 rows; those made after its
// bytes end are bare r elements with equal keys, which shows how ties are ordered.
std::string Rows(FuzzedDataProvider &data) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data xmlns:p=\"urn:p\">";
    const int rows = data.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < rows; ++i) {
        // The id is the row's place in the document. The stylesheet prints it, so the output shows
        // the order even of rows whose keys are equal.
        xml += "<r id=\"" + std::to_string(i) + "\"";
        if (data.ConsumeBool())
            xml += " k=\"" + Value(data, data.ConsumeBool()) + "\"";
        xml += ">";
        switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0:
            break; // no name
        // Falls through both labels below: the row gets a jmeno in another namespace, then
        // p:jmeno, then the plain one. The select "jmeno" matches just the last, while "*[1]"
        // takes the first.
        case 1:
            xml += "<jmeno xmlns=\"urn:jiny\">" + Value(data, false) + "</jmeno>";
            [[fallthrough]];
        case 2:
            xml += "<p:jmeno>" + Value(data, false) + "</p:jmeno>";
            [[fallthrough]];
        default:
            xml += "<jmeno>" + Value(data, false) + "</jmeno>";
        }
        // One value in six leaves the number out; its key is then the empty string, or NaN for a
        // numeric sort.
        if (data.ConsumeIntegralInRange(0, 5) != 0)
            xml += "<cislo>" + Value(data, true) + "</cislo>";
        // With fewer than two of these, "t[2]" selects nothing. They are also the nodes that the
        // nested loop in Stylesheet sorts.
        for (int n = data.ConsumeIntegralInRange(0, 3); n > 0; --n)
            xml += "<t>" + Value(data, data.ConsumeBool()) + "</t>";
        xml += "</r>";
    }
    return xml + "</data>\n";
}

std::string Sorts(FuzzedDataProvider &data) {
    std::string sorts;
    for (int n = data.ConsumeIntegralInRange(1, 3); n > 0; --n) {
        sorts += "<xsl:sort";
        // Without a select the key is the node's whole string value, which for a row is the text
        // of all its children joined.
        if (data.ConsumeIntegralInRange(0, 5) != 0)
            sorts += " select=\"" + PICK(data, kSelects) + "\"";
        // Values 0 and 3 both leave the attribute out, so the default is tried as often as the two
        // explicit settings together; order and case-order below work alike.
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 1:
            sorts += " data-type=\"number\"";
            break;
        case 2:
            sorts += " data-type=\"text\"";
            break;
        default:
            break;
        }
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 1:
            sorts += " order=\"descending\"";
            break;
        case 2:
            sorts += " order=\"ascending\"";
            break;
        default:
            break;
        }
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 1:
            sorts += " case-order=\"upper-first\"";
            break;
        case 2:
            sorts += " case-order=\"lower-first\"";
            break;
        default:
            break;
        }
        if (data.ConsumeBool())
            sorts += " lang=\"" + PICK(data, kLanguages) + "\"";
        sorts += "/>";
    }
    return sorts;
}

std::string Stylesheet(FuzzedDataProvider &data) {
    const std::string sorts = Sorts(data);
    std::string body;
    switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0:
        // The sorts must come before any other content of the for-each. The comma keeps ids apart:
        // without it, rows 1, 12 and rows 11, 2 would both print 112.
        body = "<xsl:for-each select=\"data/r\">" + sorts +
               "<xsl:value-of select=\"@id\"/>,</xsl:for-each>";
        break;
    case 1:
        body = "<xsl:apply-templates select=\"data/r\">" + sorts + "</xsl:apply-templates>";
        break;
    default:
        // A second, separately drawn set of sorts runs inside the sorted outer loop. Row 3 with
        // values b and a, sorted ascending, prints 3(a|b|).
        body = "<xsl:for-each select=\"data/r\">" + sorts +
               "<xsl:value-of select=\"@id\"/>(<xsl:for-each select=\"t\">" + Sorts(data) +
               "<xsl:value-of select=\".\"/>|</xsl:for-each>)</xsl:for-each>";
        break;
    }
    // The prefix p must be bound to the same URI as in Rows, or "p:jmeno" would match nothing. The
    // rule for r serves the apply-templates form and prints what the plain for-each prints.
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:p=\"urn:p\"><xsl:output method=\"text\" encoding=\"UTF-8\"/>"
           "<xsl:variable name=\"v\" select=\"'x'\"/>"
           "<xsl:template match=\"/\">" +
           body +
           "</xsl:template>"
           "<xsl:template match=\"r\"><xsl:value-of select=\"@id\"/>,</xsl:template>"
           "</xsl:stylesheet>";
}

struct COutcome {
    bool m_bDone = false;
    std::string m_result;
    std::string m_error;
};

// The sort is chosen by a call that names no processor, so each run sets it explicitly before
// transforming. A new context and processor keep the first run's result and errors out of the
// second.
COutcome Transformed(const std::string &xmlPath, const std::string &xslt, bool bLibrary) {
    SetLibrarySort(bLibrary);
    CRunContext context;
    CXmlProcessor processor(context);
    COutcome outcome;
    // If loading fails, m_bDone stays false and the error text is still collected for the
    // comparison.
    if (processor.LoadXmlFile(xmlPath))
        outcome.m_bDone = processor.TransformWithXslt(CString(xslt));
    outcome.m_result = processor.GetResultText();
    outcome.m_error = processor.GetErrorText();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    static const std::string xmlPath = PrepareFuzzProcess() + "/rows.xml";

    FuzzedDataProvider data(bytes, size);
    // Rows and Stylesheet draw from one provider, so their order decides what each byte means;
    // swapping them would change what saved inputs produce.
    WriteFileBytes(xmlPath, Rows(data));
    const std::string xslt = Stylesheet(data);

    const COutcome library = Transformed(xmlPath, xslt, true);
    const COutcome ours = Transformed(xmlPath, xslt, false);
    if (ours.m_bDone != library.m_bDone || ours.m_result != library.m_result ||
        ours.m_error != library.m_error) {
        // The rows are not printed here; they are in the file at xmlPath, which the next input
        // overwrites.
        std::fprintf(stderr,
                     "the sorts differ\n--- stylesheet:\n%s\n--- library (%d):\n%s\n%s\n"
                     "--- ours (%d):\n%s\n%s\n",
                     xslt.c_str(), library.m_bDone, library.m_result.c_str(),
                     library.m_error.c_str(), ours.m_bDone, ours.m_result.c_str(),
                     ours.m_error.c_str());
        std::abort();
    }
    return 0;
}
