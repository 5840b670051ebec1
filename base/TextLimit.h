#pragma once

#include <QtGlobal>

// How much one call may build from text, for callers that run untrusted code (scripts).
// A text may hold at most MaxLength characters. A list or array split from a text costs its
// characters plus LineCost for each line, and may cost at most twice MaxLength: room for a
// text of the longest length in lines of LineCost characters or more, while a text of line
// breaks alone cannot make gigabytes of empty lines. A check that fails throws std::bad_alloc,
// the error a failed allocation gives, before anything is built. The default limits nothing.
class TTextLimit
{
public:
    // What one line takes besides its characters (its slot in the list and its string's
    // header), counted in characters of two bytes.
    static constexpr qint64 LineCost = 48;

    constexpr TTextLimit() = default;
    // MaxLength from 0 to 2^60.
    constexpr explicit TTextLimit(qint64 MaxLength) : FMaxLength(MaxLength) {}

    bool Limited() const { return FMaxLength >= 0; }

    void CheckText(qint64 Length) const;
    void CheckList(qint64 Characters, qint64 Lines) const;
    // Bytes that are to be decoded into one text: beyond what a text of MaxLength characters
    // takes in any encoding (three bytes a character in UTF-8, and a byte-order mark).
    void CheckBytes(qint64 Bytes) const;

private:
    qint64 FMaxLength = -1;
};
