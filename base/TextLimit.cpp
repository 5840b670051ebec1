/*
 * Throws std::bad_alloc when a text, list or byte count exceeds the limit.
 */
#include "TextLimit.h"

#include <new>

namespace {

constexpr qint64 MaxPreambleBytes = 3;
constexpr qint64 MaxBytesPerCharacter = 3;

} // namespace

void TTextLimit::CheckText(qint64 Length) const
{
    if (Limited() && Length > FMaxLength)
        throw std::bad_alloc();
}

void TTextLimit::CheckList(qint64 Characters, qint64 Lines) const
{
    if (!Limited())
        return;
    const qint64 MaxCost = 2 * FMaxLength;
    // The division keeps Lines * LineCost from overflowing. With MaxLength 1000, MaxCost is 2000,
    // allowing 41 lines and then 2000 - 41*48 = 32 characters.
    if (Lines > MaxCost / LineCost || Characters > MaxCost - Lines * LineCost)
        throw std::bad_alloc();
}

void TTextLimit::CheckBytes(qint64 Bytes) const
{
    if (Limited() && Bytes > FMaxLength * MaxBytesPerCharacter + MaxPreambleBytes)
        throw std::bad_alloc();
}
