/*
 * Builds the plain-text bug report for an exception. FromException gets the message from
 * VTExceptionHook and the demangled dynamic type by rethrowing the exception_ptr inside a catch
 * block. Text lays out labelled header lines, the recent log and the stack trace with CRLF
 * endings. SaveToFolder writes that text through QSaveFile under a time-stamped name.
 * CurrentStackTrace uses backtrace and demangles the symbol name in each frame.
 */
#include "ui/VTBugReport.h"

#include "engine/VTExceptionHook.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr int MaxStackFrames = 64;

QString demangled(const char *Name)
{
    int Status = 0;
    std::unique_ptr<char, decltype(&std::free)> Text(abi::__cxa_demangle(Name, nullptr, nullptr, &Status),
                                                      &std::free);
    // When demangling fails (Status not 0, for example for a plain C symbol), the raw name is
    // returned unchanged.
    return QString::fromLatin1(Status == 0 && Text ? Text.get() : Name);
}

// The dynamic type of the exception in flight; called inside a catch block.
QString currentExceptionClass()
{
    // Null when no exception is being handled, which gives "unknown".
    const std::type_info *Type = abi::__cxa_current_exception_type();
    return Type ? demangled(Type->name()) : QStringLiteral("unknown");
}

QString stampText(const QDateTime &Time)
{
    return Time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

TVTBugReport TVTBugReport::FromException(const std::exception_ptr &E)
{
    TVTBugReport Report;
    Report.ExceptMessage = VTExceptionHook::ExceptionMessage(E);
    try {
        // __cxa_current_exception_type only works inside a handler, so the pointer is rethrown
        // just to catch it again and read its type.
        std::rethrow_exception(E);
    } catch (...) {
        Report.ExceptClass = currentExceptionClass();
    }
    return Report;
}

QString TVTBugReport::Text() const
{
    QStringList Lines;
    Lines << QStringLiteral("date/time         : ") + stampText(Time)
          << QStringLiteral("version           : ") + Version
          << QStringLiteral("exception class   : ") + ExceptClass
          << QStringLiteral("exception message : ") + ExceptMessage << QString()
          << QStringLiteral("recent log (newest first):");
    Lines += RecentLog;
    Lines << QString() << QStringLiteral("call stack of the handler (innermost first):");
    if (StackTrace.isEmpty())
        Lines << QStringLiteral("not available");
    Lines += StackTrace;
    // The join leaves the last line without an ending, so one more CRLF is appended.
    return Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString TVTBugReport::SaveToFolder(const QString &ADirectory) const
{
    if (ADirectory.isEmpty() || !QDir().mkpath(ADirectory))
        return QString();
    const QString Base = QDir(ADirectory).filePath(
        QStringLiteral("bugreport-") + Time.toString(QStringLiteral("yyyyMMdd-hhmmsszzz")));
    QString FileName = Base + QStringLiteral(".txt");
    // Never overwrites an earlier report: Base.txt is tried first, then Base-2.txt, Base-3.txt and
    // so on.
    for (int Number = 2; QFile::exists(FileName); ++Number)
        FileName = Base + QLatin1Char('-') + QString::number(Number) + QStringLiteral(".txt");
    QSaveFile File(FileName);
    if (!File.open(QIODevice::WriteOnly))
        return QString();
    File.write(Text().toUtf8());
    // commit() only puts the file in place if every write succeeded; on failure nothing is left
    // behind and the result is empty.
    return File.commit() ? FileName : QString();
}

QStringList CurrentStackTrace()
{
    void *Frames[MaxStackFrames];
    const int Count = backtrace(Frames, MaxStackFrames);
    QStringList Lines;
    // backtrace_symbols returns one malloc'd block holding all the strings, so a single free
    // releases it.
    std::unique_ptr<char *, decltype(&std::free)> Symbols(backtrace_symbols(Frames, Count), &std::free);
    if (!Symbols)
        return Lines;
    // Index 0 is CurrentStackTrace itself, so it is skipped.
    for (int I = 1; I < Count; ++I) {
        // "binary(mangled+offset) [address]": show the function's readable name.
        QString Line = QString::fromLocal8Bit(Symbols.get()[I]);
        const qsizetype Open = Line.indexOf(QLatin1Char('('));
        const qsizetype Plus = Line.indexOf(QLatin1Char('+'), Open);
        // Requires a non-empty name between "(" and "+". A frame like "lib(+0x1a) [..]" has no
        // symbol and is kept as it is.
        if (Open >= 0 && Plus > Open + 1) {
            const QByteArray Mangled = Line.mid(Open + 1, Plus - Open - 1).toLatin1();
            Line = Line.left(Open + 1) + demangled(Mangled.constData()) + Line.mid(Plus);
        }
        Lines << Line;
    }
    return Lines;
}
