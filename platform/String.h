#pragma once

// The program's byte string: a counted sequence of bytes in the locale's character set
// (UTF-8 under a UTF-8 locale). Paths, SQL, messages and XML texts are all of this type.

#include <cstdarg>
#include <string>

using CString = std::string;

// printf-style formatting into a new string; arguments are inserted without length limit.
CString Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Lower-cases in place with the locale's multibyte rules, so non-ASCII capitals (Č, Í) fold too.
// Bytes that do not form a valid character in the locale's character set are kept as they are.
void MakeLower(CString &text);

// Appends the UTF-16 form of a text in the locale's character set to `out`. Sequences that are
// not valid in that character set become U+FFFD, as the Windows code-page conversion does.
void AppendLocaleToUtf16(const char *text, size_t length, std::u16string &out);

// True when the locale's character set is UTF-8.
bool LocaleIsUtf8();
