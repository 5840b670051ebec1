/*
 * Lets GoogleTest print QString, QStringList and QByteArray in failure messages: strings in double
 * quotes, lists as quoted items in braces, and byte arrays as space-separated hex.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for Qt values.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

inline void PrintTo(const QStringList &L, std::ostream *Os)
{
    *Os << '{';
    for (qsizetype I = 0; I < L.size(); ++I)
        *Os << (I ? ", \"" : "\"") << L.at(I).toStdString() << '"';
    *Os << '}';
}

inline void PrintTo(const QByteArray &B, std::ostream *Os)
{
    *Os << "bytes " << B.toHex(' ').toStdString();
}
