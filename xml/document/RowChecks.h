#pragma once

// The checks that a build of the rows' document makes of the table's and the columns' names
// and of the values, and the texts it refuses them with: the run's build (BuildSourceTree) and
// the tests' DOM reference make the same ones, so the same rows are refused with the same text.

#include "platform/String.h"

#include <cstddef>
#include <string>
#include <vector>

class CRecordset;

// Rows between two progress reports of a build.
constexpr unsigned long long kProgressEveryRows = 10000;

// No column: a refusal that is about none.
constexpr size_t kNoColumn = static_cast<size_t>(-1);

// A name in the library's characters; a name that is not UTF-8 is refused the way the DOM
// refuses any other unusable name (a DOMException).
std::u16string NameFor(const CString &name);

// The first code unit of a value that XML 1.0 has no character for: control characters other
// than tab, line feed and carriage return (a zero byte among them), and U+FFFE and U+FFFF.
// Such a value cannot be written as a well-formed document in any encoding.
size_t FindCharacterXmlCannotHold(const std::u16string &value);

// A name the DOM would take but the saved document could not carry: true, with the reason.
bool RefuseName(const CString &name, CString &strError);

// The column a refused name belongs to, and what gives it a name, for the error's detail. A
// name that is no text is left out.
CString ColumnNameDetail(size_t nColumn, const CString &strName);

// Each column name in the library's characters, checked in order as the build checks the
// table name before it: false, with the message, for one that is not text or that the saved
// document could not carry. `strFailedName` and `nFailedColumn` are left naming the last one
// looked at, for the DOM's own refusals of it.
bool ConvertColumnNames(const std::vector<CString> &columnNames, std::vector<std::u16string> &names,
                        CString &strFailedName, size_t &nFailedColumn, CString &strError);

// A value that the driver did not give as text in its character set.
CString UndecodableValueRefusal(const CString &strColumn, unsigned long long nRow);
// A value holding a character that XML cannot represent.
CString ValueRefusal(const CString &strColumn, unsigned long long nRow, char16_t character);

// The record set's column names, lower-cased: the names of the rows' elements.
std::vector<CString> LowerCaseColumnNames(CRecordset &recordset);

// Inside a build's catch: what the XML library raised (a name it refused, the memory)
// described in `strError`, and the column whose name it refused, if any, in `strErrorDetail`,
// for the build to return false; anything else (the database's, a stop) goes on up.
void DescribeBuildFailure(const CString &strFailedName, size_t nFailedColumn, CString &strError,
                          CString &strErrorDetail);
