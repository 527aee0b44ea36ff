#pragma once

#include "platform/String.h"

#include <functional>
#include <string>
#include <vector>

// The rows of a "vertano_data" document held as text, read without a parser, for a
// stylesheet that runs over them one by one. Only the plain shape that this program writes is
// read: an optional declaration (version 1.0, UTF-8 or windows-1250, standalone), the
// "vertano_data" element holding row elements, each holding column elements of text with the
// five predefined entities and character references, every row with the columns of the first
// in the same order, and white space between the elements. Anything else, however legal
// (document types, comments, processing instructions, CDATA, attributes, namespaces, mixed
// content, byte-order marks, other encodings, a column of white space alone, a carriage
// return in a value), and anything the parser would refuse, makes the reading fail, so that
// the parser reads the text instead and reports what it finds.
class CStreamDocument {
public:
    // Gives up to `count` bytes of the text from where the last call ended, fewer only at its
    // end.
    using CReadMore = std::function<size_t(char *, size_t)>;
    using CRowHandler = std::function<void(const std::vector<std::u16string> &)>;

    // A text read by a CReadMore is held a piece at a time: about twice `nAhead` bytes, or
    // more for a row longer than that.
    explicit CStreamDocument(size_t nAhead = size_t{512} * 1024) : m_nAhead(nAhead) {}

    size_t Piece() const { return m_nAhead; }

    // Reads the whole text: true when it is of the plain shape, its column names then known.
    bool Read(const CString &text);
    bool Read(const CReadMore &read);
    // The first row's column names; none without rows.
    const std::vector<std::u16string> &Names() const { return m_names; }
    // The first row's name, empty without rows.
    const std::u16string &RowName() const { return m_rowName; }
    // Whether every row has the first one's name and no white space between its columns: the
    // tree of the rows is then made of their values alone.
    bool PlainRows() const { return m_bPlainRows; }
    // Reads the text again, handing the values of each row to `row` in order, after a Read
    // that succeeded. False when the text is no longer of the plain shape (a file changed
    // since), after the rows before the place.
    bool Rows(const CString &text, const CRowHandler &row) const;
    bool Rows(const CReadMore &read, const CRowHandler &row) const;

private:
    template <class TSource> bool ReadFrom(const TSource &source);

    size_t m_nAhead;
    std::vector<std::u16string> m_names;
    std::u16string m_rowName;
    bool m_bPlainRows = false;
};
