#include "Windows1250Transcoder.h"

#include "Windows1250.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransENameMap.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/TranscodingException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_USE

namespace {

// The encoding's name in the library's characters; upper-cased, the key the library looks
// encodings up by.
std::u16string EncodingName(bool bUpper) {
    std::u16string name;
    for (const char *p = kWindows1250; *p; ++p)
        name += static_cast<char16_t>(bUpper && *p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return name;
}

const XMLCh *Name() {
    static const std::u16string name = EncodingName(false);
    return name.c_str();
}

bool IsSurrogate(XMLCh ch) {
    return ch >= 0xD800 && ch <= 0xDFFF;
}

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
    return std::unique_ptr<XMLTranscoder>(
        (XMLPlatformUtils::fgTransService->*kMakeIcuTranscoder)(Name(), code, blockSize, manager));
}

// The one windows-1250 table in the library's units, made once per process when the libraries
// are first started (a function's static, so it is made once however many threads get there)
// and only read after that: the run's threads (the one that checks the rows, the one that builds
// the tree, the transformation's) share it.
struct CTables {
    // No byte reads as U+FFFF, which is not a character.
    static constexpr XMLCh kUndefined = 0xFFFF;
    // An entry of `to`: kByte plus the byte, or kNone.
    static constexpr uint16_t kByte = 0x100;
    static constexpr uint16_t kNone = 0;
    XMLCh m_from[256] = {};
    uint16_t m_to[0x10000] = {};
    // What stands for a character the code page lacks when the caller asks for a replacement:
    // the converter's substitution byte, as ICU would write it.
    XMLByte m_substitute = 0x1A;

    CTables() {
        for (unsigned b = 0; b < 256; ++b) {
            const int ch = Windows1250Character(static_cast<unsigned char>(b));
            m_from[b] = ch < 0 ? kUndefined : static_cast<XMLCh>(ch);
        }
        for (unsigned c = 0; c < 0x10000; ++c) {
            const int byte = IsSurrogate(static_cast<XMLCh>(c)) ? -1 : Windows1250Byte(c);
            m_to[c] = byte < 0 ? kNone : static_cast<uint16_t>(kByte | byte);
        }
    }
};

const CTables &Tables() {
    static const CTables tables;
    return tables;
}

class CWindows1250Transcoder : public XMLTranscoder {
public:
    CWindows1250Transcoder(XMLSize_t blockSize, MemoryManager *manager)
        : XMLTranscoder(Name(), blockSize, manager), m_tables(Tables()) {}

    XMLSize_t transcodeFrom(const XMLByte *const srcData, const XMLSize_t srcCount,
                            XMLCh *const toFill, const XMLSize_t maxChars, XMLSize_t &bytesEaten,
                            unsigned char *const charSizes) override {
        const XMLSize_t n = std::min(srcCount, maxChars);
        XMLSize_t i = 0;
        for (; i < n; ++i) {
            const XMLCh ch = m_tables.m_from[srcData[i]];
            if (ch == CTables::kUndefined)
                break;
            toFill[i] = ch;
        }
        // The text before an undefined byte is read; the byte itself ends the input.
        if (i == 0 && n > 0)
            ThrowXMLwithMemMgr(TranscodingException, XMLExcepts::Trans_BadSrcSeq,
                               getMemoryManager());
        std::memset(charSizes, 1, i);
        bytesEaten = i;
        return i;
    }

    // One pass over the whole input: the XSLT processor takes a short count for a full buffer
    // and doubles it.
    XMLSize_t transcodeTo(const XMLCh *const srcData, const XMLSize_t srcCount,
                          XMLByte *const toFill, const XMLSize_t maxBytes, XMLSize_t &charsEaten,
                          const UnRepOpts options) override {
        XMLSize_t in = 0;
        XMLSize_t out = 0;
        while (in < srcCount && out < maxBytes) {
            const XMLCh ch = srcData[in];
            const uint16_t entry = m_tables.m_to[ch];
            if (entry & CTables::kByte) {
                toFill[out++] = static_cast<XMLByte>(entry);
                ++in;
            } else if (IsSurrogate(ch)) {
                // ICU sees every surrogate, so a pair split between two calls stays whole.
                XMLSize_t run = in + 1;
                while (run < srcCount && IsSurrogate(srcData[run]))
                    ++run;
                XMLSize_t eaten = 0;
                out += Icu().transcodeTo(srcData + in, run - in, toFill + out, maxBytes - out,
                                         eaten, options);
                const bool bAll = in + eaten == run;
                in += eaten;
                if (!bAll)
                    break;
            } else if (options == UnRep_Throw) {
                XMLCh hex[16];
                XMLString::binToText(static_cast<unsigned int>(ch), hex, 15, 16,
                                     getMemoryManager());
                ThrowXMLwithMemMgr2(TranscodingException, XMLExcepts::Trans_Unrepresentable, hex,
                                    getEncodingName(), getMemoryManager());
            } else {
                toFill[out++] = m_tables.m_substitute;
                ++in;
            }
        }
        charsEaten = in;
        return out;
    }

    bool canTranscodeTo(const unsigned int toCheck) override {
        return toCheck < 0x10000 && (m_tables.m_to[toCheck] & CTables::kByte) != 0;
    }

private:
    XMLTranscoder &Icu() {
        if (!m_pIcu) {
            m_pIcu = MakeIcuTranscoder(getBlockSize(), getMemoryManager());
            if (!m_pIcu)
                ThrowXMLwithMemMgr1(TranscodingException, XMLExcepts::Trans_CantCreateCvtrFor,
                                    Name(), getMemoryManager());
        }
        return *m_pIcu;
    }

    const CTables &m_tables;
    std::unique_ptr<XMLTranscoder> m_pIcu;
};

class CWindows1250NameMap : public ENameMap {
public:
    CWindows1250NameMap() : ENameMap(EncodingName(true).c_str()) {}
    XMLTranscoder *makeNew(const XMLSize_t blockSize, MemoryManager *const manager) const override {
        return new (manager) CWindows1250Transcoder(blockSize, manager);
    }
};

} // namespace

void RegisterWindows1250Transcoder() {
    Tables();
    auto *map = new CWindows1250NameMap;
    // The table adopts the entry; its key is the entry's own copy of the name.
    XMLTransService::addEncoding(map->getKey(), map);
}
