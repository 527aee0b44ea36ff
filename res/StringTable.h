#pragma once

// The program's string table and version record.

// The text of string `nId` (UTF-8), or an empty text when the table has no such string.
const char *LoadResourceString(int nId);

struct CVersionValue {
    const char *m_pszKey;
    const char *m_pszValue;
};

// File and product version, as four numbers.
struct CVersionNumber {
    int m_nMajor, m_nMinor, m_nPatch, m_nBuild;
};

extern const CVersionNumber kFileVersion;
extern const CVersionNumber kProductVersion;
extern const char kVersionString[]; // "1.0.0.1"

// What a running transfer is doing, in the dialog's progress line and on ubix-batch's terminal.
extern const char kRowsFetchedText[]; // followed by the number of rows
extern const char kTransformingText[];
// Before the route a transformation took (ubix-batch --verbose).
extern const char kRouteText[];

// The string block of the version record, in its stored order.
extern const CVersionValue kVersionValues[];
extern const int kVersionValueCount;

// The value stored for `pszKey`, or nullptr when the record has no such key.
const char *VersionValue(const char *pszKey);
