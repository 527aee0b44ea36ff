#include "Windows1250Transcoder.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransENameMap.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/TranscodingException.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace {

const XMLCh kEncodingName[] = u"windows-1250";
// The library looks encodings up by their upper-cased name.
const XMLCh kEncodingKey[] = u"WINDOWS-1250";

// The service's own factory is protected; naming it through a derived class gives a member
// pointer that calls it on the real service, so ICU's transcoder can still be had once ours is
// registered under the same name.
struct CServiceAccess : XMLTransService {
    using XMLTransService::makeNewXMLTranscoder;
};
constexpr XMLTranscoder *(XMLTransService::*kMakeIcuTranscoder)(
    const XMLCh *, XMLTransService::Codes &, XMLSize_t,
    MemoryManager *) = &CServiceAccess::makeNewXMLTranscoder;

std::unique_ptr<XMLTranscoder> MakeIcuTranscoder(XMLSize_t blockSize, MemoryManager *manager) {
    XMLTransService::Codes code = XMLTransService::Ok;
    return std::unique_ptr<XMLTranscoder>((XMLPlatformUtils::fgTransService->*kMakeIcuTranscoder)(
        kEncodingName, code, blockSize, manager));
}

// What ICU does with each byte and each character of the Basic Multilingual Plane, taken from a
// converter in its initial state: the bytes once per process, each character the first time it
// turns up. One thread uses the XML libraries, as everything else in the program.
struct CTables {
    // No byte reads as U+FFFF, which is not a character.
    static constexpr XMLCh kAskIcu = 0xFFFF;
    // An entry of `to`: 0 until looked up, then kByte plus the byte, kNone, or kAsk for
    // surrogates and anything unclear.
    static constexpr uint16_t kByte = 0x100;
    static constexpr uint16_t kNone = 0x200;
    static constexpr uint16_t kAsk = 0x400;
    bool bReady = false;
    XMLCh from[256] = {};
    uint16_t to[0x10000] = {};
};

CTables &Tables() {
    static CTables tables;
    return tables;
}

bool FillTables(CTables &tables) {
    std::unique_ptr<XMLTranscoder> icu = MakeIcuTranscoder(16, XMLPlatformUtils::fgMemoryManager);
    if (!icu)
        return false;
    for (unsigned b = 0; b < 256; ++b) {
        const XMLByte byte = static_cast<XMLByte>(b);
        XMLCh ch[2] = {};
        unsigned char sizes[2] = {};
        XMLSize_t eaten = 0;
        // Bytes the converter substitutes or cannot read go to ICU whenever they turn up.
        const bool bPlain = icu->transcodeFrom(&byte, 1, ch, 2, eaten, sizes) == 1 && eaten == 1 &&
                            sizes[0] == 1 && ch[0] != 0xFFFD && (ch[0] < 0xD800 || ch[0] > 0xDFFF);
        tables.from[b] = bPlain ? ch[0] : CTables::kAskIcu;
    }
    for (unsigned c = 0xD800; c <= 0xDFFF; ++c)
        tables.to[c] = CTables::kAsk;
    return true;
}

class CWindows1250Transcoder : public XMLTranscoder {
public:
    CWindows1250Transcoder(XMLSize_t blockSize, MemoryManager *manager)
        : XMLTranscoder(kEncodingName, blockSize, manager), m_tables(Tables()) {}

    XMLSize_t transcodeFrom(const XMLByte *const srcData, const XMLSize_t srcCount,
                            XMLCh *const toFill, const XMLSize_t maxChars, XMLSize_t &bytesEaten,
                            unsigned char *const charSizes) override {
        if (!m_pIcu) {
            const XMLSize_t n = std::min(srcCount, maxChars);
            XMLSize_t i = 0;
            for (; i < n; ++i) {
                const XMLCh ch = m_tables.from[srcData[i]];
                if (ch == CTables::kAskIcu)
                    break;
                toFill[i] = ch;
            }
            if (i == n) {
                std::memset(charSizes, 1, n);
                bytesEaten = n;
                return n;
            }
        }
        return Icu().transcodeFrom(srcData, srcCount, toFill, maxChars, bytesEaten, charSizes);
    }

    XMLSize_t transcodeTo(const XMLCh *const srcData, const XMLSize_t srcCount,
                          XMLByte *const toFill, const XMLSize_t maxBytes, XMLSize_t &charsEaten,
                          const UnRepOpts options) override {
        // ICU refuses a call with input but no room at all; leave that answer to it.
        if (!m_pIcu && (maxBytes > 0 || srcCount == 0)) {
            const XMLSize_t n = std::min(srcCount, maxBytes);
            XMLSize_t i = 0;
            for (; i < n; ++i) {
                const uint16_t entry = Entry(srcData[i]);
                if (!(entry & CTables::kByte))
                    break;
                toFill[i] = static_cast<XMLByte>(entry);
            }
            if (i == n) {
                charsEaten = n;
                return n;
            }
        }
        return Icu().transcodeTo(srcData, srcCount, toFill, maxBytes, charsEaten, options);
    }

    bool canTranscodeTo(const unsigned int toCheck) override {
        if (!m_pIcu && toCheck < 0x10000) {
            const uint16_t entry = Entry(static_cast<XMLCh>(toCheck));
            if (entry != CTables::kAsk)
                return (entry & CTables::kByte) != 0;
        }
        return Icu().canTranscodeTo(toCheck);
    }

private:
    uint16_t Entry(XMLCh ch) {
        const uint16_t entry = m_tables.to[ch];
        return entry != 0 ? entry : LookUp(ch);
    }

    // Asks a converter of its own, so that the one that may take over the text is not touched.
    uint16_t LookUp(XMLCh ch) {
        if (!m_pProbe)
            m_pProbe = MakeIcuTranscoder(16, getMemoryManager());
        uint16_t entry = CTables::kAsk;
        if (m_pProbe) {
            try {
                if (!m_pProbe->canTranscodeTo(ch)) {
                    entry = CTables::kNone;
                } else {
                    XMLByte out[8] = {};
                    XMLSize_t eaten = 0;
                    if (m_pProbe->transcodeTo(&ch, 1, out, sizeof out, eaten,
                                              XMLTranscoder::UnRep_Throw) == 1 &&
                        eaten == 1)
                        entry = static_cast<uint16_t>(CTables::kByte | out[0]);
                }
            } catch (const XMLException &) {
                m_pProbe.reset();
                return CTables::kAsk; // not kept: ICU answers for this character itself
            }
        }
        m_tables.to[ch] = entry;
        return entry;
    }

    // Once ICU has seen part of the text it may hold state (half a surrogate pair), so from
    // then on it sees all of it.
    XMLTranscoder &Icu() {
        if (!m_pIcu) {
            m_pIcu = MakeIcuTranscoder(getBlockSize(), getMemoryManager());
            if (!m_pIcu)
                throw TranscodingException(__FILE__, __LINE__, XMLExcepts::Trans_CantCreateCvtrFor,
                                           kEncodingName, nullptr, nullptr, nullptr,
                                           getMemoryManager());
        }
        return *m_pIcu;
    }

    CTables &m_tables;
    std::unique_ptr<XMLTranscoder> m_pProbe;
    std::unique_ptr<XMLTranscoder> m_pIcu;
};

class CWindows1250NameMap : public ENameMap {
public:
    CWindows1250NameMap() : ENameMap(kEncodingKey) {}
    XMLTranscoder *makeNew(const XMLSize_t blockSize, MemoryManager *const manager) const override {
        return new (manager) CWindows1250Transcoder(blockSize, manager);
    }
};

} // namespace

void RegisterWindows1250Transcoder() {
    CTables &tables = Tables();
    if (!tables.bReady) {
        try {
            if (!FillTables(tables))
                return;
        } catch (const XMLException &) {
            return;
        }
        tables.bReady = true;
    }
    auto *map = new CWindows1250NameMap;
    // The table adopts the entry; its key is the entry's own copy of the name.
    XMLTransService::addEncoding(map->getKey(), map);
}
