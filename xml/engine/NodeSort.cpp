#include "NodeSort.h"

#include <xalanc/DOMSupport/DOMServices.hpp>
#include <xalanc/Include/XalanVector.hpp>
#include <xalanc/PlatformSupport/DoubleSupport.hpp>
#include <xalanc/XPath/MutableNodeRefList.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPath.hpp>
#include <xalanc/XSLT/NodeSorter.hpp>
#include <xalanc/XSLT/StylesheetExecutionContext.hpp>
#include <xalanc/XalanDOM/XalanNode.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using XALAN_CPP_NAMESPACE::DOMServices;
using XALAN_CPP_NAMESPACE::MutableNodeRefList;
using XALAN_CPP_NAMESPACE::NodeSorter;
using XALAN_CPP_NAMESPACE::NodeSortKey;
using XALAN_CPP_NAMESPACE::StylesheetExecutionContext;
using XALAN_CPP_NAMESPACE::XalanDOMChar;
using XALAN_CPP_NAMESPACE::XalanDOMString;
using XALAN_CPP_NAMESPACE::XalanNode;
using XALAN_CPP_NAMESPACE::XObject;
using XALAN_CPP_NAMESPACE::XPath;

using XALAN_CPP_NAMESPACE::MemoryManager;

namespace {

std::atomic<bool> g_bLibrarySort{false};
std::atomic<unsigned long> g_nOwnRuns{0};

// An expression that cannot fail and looks at nothing but its context node and the tree:
// no function calls, no variables, no literals and no unions (a union of other than node
// sets fails while it is evaluated). Evaluating it once per node, or as often as the
// library's comparison would, gives the same values and the same effects.
bool Plain(const XalanDOMString &pattern) {
    for (XalanDOMChar c : pattern) {
        if (c == u'(' || c == u'$' || c == u'\'' || c == u'"' || c == u'|')
            return false;
    }
    return true;
}

// The expression is a single child element name without a prefix (such as "kategorie"):
// its value is the string value of the first child element of that name in no namespace.
// Letters, digits and underscores only: how the library reads a "-" or "." in a name is left to
// the library.
bool ChildName(const XalanDOMString &pattern) {
    if (pattern.empty())
        return false;
    for (XalanDOMString::size_type i = 0; i < pattern.length(); ++i) {
        const XalanDOMChar c = pattern[i];
        const bool bLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
        const bool bDigit = c >= u'0' && c <= u'9';
        if (!(bLetter || (i > 0 && bDigit)))
            return false;
    }
    return true;
}

// Memory from the transformation's memory manager, as the library's own sort takes it: a
// cancelled run, a runaway recursion and exhausted memory stop the sort as they stop the
// library.
template <typename T> class CManagedAllocator {
public:
    using value_type = T;
    explicit CManagedAllocator(MemoryManager &manager) : m_pManager(&manager) {}
    template <typename U>
    CManagedAllocator(const CManagedAllocator<U> &other) : m_pManager(other.Manager()) {}
    // T is a pointer for some of the containers: what is held is sized, whatever it is.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    T *allocate(std::size_t n) { return static_cast<T *>(m_pManager->allocate(n * sizeof(T))); }
    void deallocate(T *p, std::size_t) { m_pManager->deallocate(p); }
    MemoryManager *Manager() const { return m_pManager; }
    template <typename U> bool operator==(const CManagedAllocator<U> &other) const {
        return m_pManager == other.Manager();
    }
    template <typename U> bool operator!=(const CManagedAllocator<U> &other) const {
        return m_pManager != other.Manager();
    }

private:
    MemoryManager *m_pManager;
};

template <typename T> using CManagedVector = std::vector<T, CManagedAllocator<T>>;
using CManagedString =
    std::basic_string<char16_t, std::char_traits<char16_t>, CManagedAllocator<char16_t>>;

struct CManagedStringHash {
    std::size_t operator()(const CManagedString &text) const {
        return std::hash<std::u16string_view>()(std::u16string_view(text.data(), text.size()));
    }
};

// One key of the sort, evaluated for every node of the list.
struct CKeyValues {
    explicit CKeyValues(MemoryManager &manager)
        : m_numbers(CManagedAllocator<double>(manager)),
          m_ranks(CManagedAllocator<std::uint32_t>(manager)) {}
    const NodeSortKey *m_pKey = nullptr;
    bool m_bChildName = false;
    CManagedVector<double> m_numbers;      // data-type="number"
    CManagedVector<std::uint32_t> m_ranks; // text: the rank of the node's string in collation order
};

class COwnSort {
public:
    COwnSort(StylesheetExecutionContext &context, const NodeSorter::NodeSortKeyVectorType &keys)
        : m_context(context), m_manager(context.getMemoryManager()),
          m_keys(CManagedAllocator<CKeyValues>(m_manager)), m_value(m_manager) {
        m_keys.reserve(keys.size());
        for (const NodeSortKey &key : keys) {
            m_keys.emplace_back(m_manager);
            m_keys.back().m_pKey = &key;
        }
    }

    // False when a key is one the library must evaluate itself.
    bool Accepts() {
        for (CKeyValues &key : m_keys) {
            const XPath *pPath = key.m_pKey->getSelectPattern();
            if (pPath == nullptr)
                continue;
            const XalanDOMString &pattern = pPath->getExpression().getCurrentPattern();
            if (!Plain(pattern))
                return false;
            key.m_bChildName = ChildName(pattern);
        }
        return true;
    }

    void Sort(MutableNodeRefList &list) {
        const auto count = list.getLength();
        CManagedVector<XalanNode *> nodes(count, CManagedAllocator<XalanNode *>(m_manager));
        for (std::size_t i = 0; i < count; ++i)
            nodes[i] = list.item(i);
        for (CKeyValues &key : m_keys)
            Evaluate(key, nodes);

        CManagedVector<std::uint32_t> order(count, CManagedAllocator<std::uint32_t>(m_manager));
        std::iota(order.begin(), order.end(), 0U);
        Sorted(order, [this](std::uint32_t a, std::uint32_t b) { return Compare(a, b) < 0; });

        list.clear();
        for (std::uint32_t i : order)
            list.addNode(nodes[i]);
    }

private:
    // The key's value for one node into m_value, as the library's sort computes it.
    void StringValue(const CKeyValues &key, XalanNode *pNode) {
        m_value.clear();
        const XPath *pPath = key.m_pKey->getSelectPattern();
        if (pPath == nullptr) {
            DOMServices::getNodeData(*pNode, m_context, m_value);
        } else if (key.m_bChildName && pNode->getNodeType() == XalanNode::ELEMENT_NODE) {
            const XalanDOMString &name = pPath->getExpression().getCurrentPattern();
            for (XalanNode *pChild = pNode->getFirstChild(); pChild != nullptr;
                 pChild = pChild->getNextSibling()) {
                if (pChild->getNodeType() == XalanNode::ELEMENT_NODE &&
                    pChild->getNamespaceURI().empty() && pChild->getLocalName() == name) {
                    DOMServices::getNodeData(*pChild, m_context, m_value);
                    break;
                }
            }
        } else {
            pPath->execute(pNode, *key.m_pKey->getPrefixResolver(), m_context, m_value);
        }
    }

    double NumberValue(const CKeyValues &key, XalanNode *pNode) {
        const XPath *pPath = key.m_pKey->getSelectPattern();
        if (pPath != nullptr && !key.m_bChildName) {
            double number = 0;
            pPath->execute(pNode, *key.m_pKey->getPrefixResolver(), m_context, number);
            return number;
        }
        StringValue(key, pNode);
        return XObject::number(m_value, m_context.getMemoryManager());
    }

    // A stable sort whose buffer comes from the manager too.
    template <typename TLess> void Sorted(CManagedVector<std::uint32_t> &items, TLess less) {
        CManagedVector<std::uint32_t> buffer(items.size(),
                                             CManagedAllocator<std::uint32_t>(m_manager));
        for (std::size_t width = 1; width < items.size(); width *= 2) {
            for (std::size_t start = 0; start < items.size(); start += 2 * width) {
                const auto begin = items.begin() + static_cast<std::ptrdiff_t>(start);
                const auto middle = items.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(start + width, items.size()));
                const auto end = items.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(start + 2 * width, items.size()));
                std::merge(begin, middle, middle, end,
                           buffer.begin() + static_cast<std::ptrdiff_t>(start), less);
            }
            items.swap(buffer);
        }
    }

    void Evaluate(CKeyValues &key, const CManagedVector<XalanNode *> &nodes) {
        if (key.m_pKey->getTreatAsNumbers()) {
            key.m_numbers.resize(nodes.size());
            for (std::size_t i = 0; i < nodes.size(); ++i)
                key.m_numbers[i] = NumberValue(key, nodes[i]);
            return;
        }
        // Each distinct string once, then the distinct strings in the library's collation
        // order; strings the collation holds equal share a rank.
        using CIndex =
            std::unordered_map<CManagedString, std::uint32_t, CManagedStringHash,
                               std::equal_to<CManagedString>,
                               CManagedAllocator<std::pair<const CManagedString, std::uint32_t>>>;
        CIndex index(0, CManagedStringHash(), std::equal_to<CManagedString>(),
                     typename CIndex::allocator_type(m_manager));
        XALAN_CPP_NAMESPACE::XalanVector<XalanDOMString> distinct(m_manager);
        CManagedVector<std::uint32_t> first(nodes.size(),
                                            CManagedAllocator<std::uint32_t>(m_manager));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            StringValue(key, nodes[i]);
            auto [found, bNew] =
                index.try_emplace(CManagedString(m_value.c_str(), m_value.length(),
                                                 CManagedAllocator<char16_t>(m_manager)),
                                  static_cast<std::uint32_t>(distinct.size()));
            if (bNew)
                distinct.push_back(m_value);
            first[i] = found->second;
        }
        CManagedVector<std::uint32_t> sorted(distinct.size(),
                                             CManagedAllocator<std::uint32_t>(m_manager));
        std::iota(sorted.begin(), sorted.end(), 0U);
        Sorted(sorted, [&](std::uint32_t a, std::uint32_t b) {
            return Collate(*key.m_pKey, distinct[a], distinct[b]) < 0;
        });
        CManagedVector<std::uint32_t> rank(distinct.size(),
                                           CManagedAllocator<std::uint32_t>(m_manager));
        std::uint32_t current = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i > 0 && Collate(*key.m_pKey, distinct[sorted[i - 1]], distinct[sorted[i]]) != 0)
                ++current;
            rank[sorted[i]] = current;
        }
        key.m_ranks.resize(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            key.m_ranks[i] = rank[first[i]];
    }

    int Collate(const NodeSortKey &key, const XalanDOMString &left,
                const XalanDOMString &right) const {
        const XalanDOMString &language = key.getLanguageString();
        if (language.empty())
            return m_context.collationCompare(left, right, key.getCaseOrder());
        return m_context.collationCompare(left, right, language, key.getCaseOrder());
    }

    // The library's comparison: numbers with NaN before any other, then each key's order
    // turned round where it is descending, later keys only for a tie.
    int Compare(std::uint32_t a, std::uint32_t b) const {
        for (const CKeyValues &key : m_keys) {
            int result = 0;
            if (key.m_pKey->getTreatAsNumbers()) {
                const double left = key.m_numbers[a];
                const double right = key.m_numbers[b];
                if (std::isnan(left)) {
                    if (!std::isnan(right))
                        result = -1;
                } else if (std::isnan(right) || left > right) {
                    result = 1;
                } else if (left < right) {
                    result = -1;
                }
            } else {
                const std::uint32_t left = key.m_ranks[a];
                const std::uint32_t right = key.m_ranks[b];
                result = left < right ? -1 : left > right ? 1 : 0;
            }
            if (result != 0)
                return key.m_pKey->getDescending() ? -result : result;
        }
        return 0;
    }

    StylesheetExecutionContext &m_context;
    MemoryManager &m_manager;
    CManagedVector<CKeyValues> m_keys;
    XalanDOMString m_value;
};

// The library tries this sort first and sorts the list itself when it declines.
bool OwnSort(const NodeSorter::NodeSortKeyVectorType &keys,
             StylesheetExecutionContext &executionContext, MutableNodeRefList &theList) {
    if (g_bLibrarySort)
        return false;
    COwnSort sort(executionContext, keys);
    if (!sort.Accepts())
        return false;
    sort.Sort(theList);
    ++g_nOwnRuns;
    return true;
}

} // namespace

void SetLibrarySort(bool bLibrary) {
    g_bLibrarySort = bLibrary;
}

void InstallOwnSort() {
    NodeSorter::setSortFunction(OwnSort);
}

bool OwnSortActive() {
    return NodeSorter::getSortFunction() == OwnSort;
}

unsigned long OwnSortRuns() {
    return g_nOwnRuns;
}
