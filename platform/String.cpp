#include "String.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <vector>

CString Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    CString result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length));
        std::vsnprintf(&result[0], result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

void MakeLower(CString &text) {
    CString lowered;
    lowered.reserve(text.size());
    std::mbstate_t state{};
    const char *p = text.data();
    size_t left = text.size();
    char buffer[MB_LEN_MAX];
    while (left > 0) {
        wchar_t wc = 0;
        const size_t used = std::mbrtowc(&wc, p, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            // Not a character of this locale: keep the byte and start afresh.
            lowered.push_back(*p);
            state = std::mbstate_t{};
            ++p;
            --left;
            continue;
        }
        const size_t step = used == 0 ? 1 : used; // an embedded zero byte
        std::mbstate_t out{};
        const size_t written = std::wcrtomb(buffer, static_cast<wchar_t>(std::towlower(wc)), &out);
        if (written == static_cast<size_t>(-1))
            lowered.append(p, step);
        else
            lowered.append(buffer, written);
        p += step;
        left -= step;
    }
    text.swap(lowered);
}

bool LocaleIsUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

namespace {

void AppendCodePoint(char32_t cp, std::u16string &out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// UTF-8 is by far the usual locale; decoding it directly is several times faster than mbrtowc.
void AppendUtf8ToUtf16(const unsigned char *p, const unsigned char *end, std::u16string &out) {
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            out.push_back(c);
            ++p;
            continue;
        }
        size_t need;
        char32_t cp;
        char32_t min;
        if ((c & 0xE0) == 0xC0) {
            need = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            need = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            need = 3, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(u'\xFFFD');
            ++p;
            continue;
        }
        size_t i = 1;
        for (; i <= need && p + i < end && (p[i] & 0xC0) == 0x80; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        if (i <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A broken or overlong sequence: one replacement for the bytes looked at.
            out.push_back(u'\xFFFD');
            p += i;
            continue;
        }
        AppendCodePoint(cp, out);
        p += need + 1;
    }
}

} // namespace

void AppendLocaleToUtf16(const char *text, size_t length, std::u16string &out) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    if (LocaleIsUtf8()) {
        AppendUtf8ToUtf16(p, p + length, out);
        return;
    }
    std::mbstate_t state{};
    size_t left = length;
    while (left > 0) {
        wchar_t wc = 0;
        const size_t used = std::mbrtowc(&wc, text, left, &state);
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
            out.push_back(u'\xFFFD');
            state = std::mbstate_t{};
            ++text;
            --left;
            continue;
        }
        const size_t step = used == 0 ? 1 : used;
        AppendCodePoint(static_cast<char32_t>(wc), out);
        text += step;
        left -= step;
    }
}
