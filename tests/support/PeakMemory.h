#pragma once

#include <QByteArray>
#include <QFile>

#include <functional>

// What a call takes of the machine's memory at its highest: a size, not a time, so that a test
// can tell "checked, then refused" from "built, then failed" on any machine.
namespace PeakMemory {

// A field of /proc/self/status in bytes; -1 when absent.
inline qint64 statusBytes(const QByteArray &Field)
{
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &Line : Status.readAll().split('\n'))
        if (Line.startsWith(Field + ':'))
            return Line.mid(Field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// How far the resident memory of this process rose above its level before Fn while Fn ran, in
// bytes. The kernel's high-water mark is reset first, so what earlier code took does not count;
// -1 when the system cannot tell (the test then cannot reach its case and should fail).
inline qint64 growth(const std::function<void()> &Fn)
{
    QFile ClearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!ClearRefs.open(QIODevice::WriteOnly) || ClearRefs.write("5") != 1)
        return -1;
    ClearRefs.close();
    const qint64 Before = statusBytes("VmRSS");
    Fn();
    const qint64 Peak = statusBytes("VmHWM");
    return Before < 0 || Peak < 0 ? -1 : Peak - Before;
}

} // namespace PeakMemory
