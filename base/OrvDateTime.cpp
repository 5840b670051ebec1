/*
 * Converts between TDateTime, QDateTime and local milliseconds since 1970, and turns TDateTime
 * values into text using Delphi-style format strings. decode splits a TDateTime into a date and
 * clock fields, and both DateTimeToQDateTime and FormatDateTime build on it. TFormatter walks the
 * format text and expands the settings' own formats for the whole-format specifiers. The
 * local-millisecond routines share a per-thread cache of the UTC offset and use floor division, so
 * moments before 1970 fall in the right day and second.
 */
#include "OrvDateTime.h"

#include "FormatSettings.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 MSecsPerDay = 86400000;

QDate dayZero()
{
    // Day 0 of TDateTime; every conversion here counts days from this date.
    return QDate(1899, 12, 30);
}

struct TDecoded
{
    QDate Date;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

bool decode(TDateTime Value, TDecoded &Out)
{
    // The 3.0e6-day bound keeps Value times MSecsPerDay (at most about 2.6e14) well inside qint64
    // for llround; it is wider than the years 1 to 9999, which the final check enforces.
    if (!std::isfinite(Value) || std::fabs(Value) > 3.0e6)
        return false;
    const qint64 Total = std::llround(Value * double(MSecsPerDay));
    // Days truncates toward zero and the remainder's sign is dropped, so the fraction counts
    // forward from midnight for negative values too: -1.25 gives Total -108000000, Days -1 and Ms
    // 21600000, that is 29 December 1899 06:00.
    const qint64 Days = Total / MSecsPerDay;
    qint64 Ms = std::llabs(Total % MSecsPerDay);
    Out.Date = dayZero().addDays(Days);
    Out.Hour = int(Ms / 3600000);
    Ms %= 3600000;
    Out.Minute = int(Ms / 60000);
    Ms %= 60000;
    Out.Second = int(Ms / 1000);
    Out.MSec = int(Ms % 1000);
    return Out.Date.isValid() && Out.Date.year() >= 1 && Out.Date.year() <= 9999;
}

// At least two digits; 100 and more keep all of theirs.
QString twoDigits(int N)
{
    return QString::number(N).rightJustified(2, QLatin1Char('0'));
}

// True when Format holds an AM/PM specifier outside quoted text: its hours then count 1..12.
bool usesTwelveHourClock(const QString &Format)
{
    for (qsizetype I = 0; I < Format.size(); ++I) {
        const QChar Ch = Format.at(I);
        if (Ch == QLatin1Char('"') || Ch == QLatin1Char('\'')) {
            const qsizetype End = Format.indexOf(Ch, I + 1);
            // An unclosed quote covers the rest of the format, so no specifier can follow it.
            if (End < 0)
                return false;
            I = End;
            continue;
        }
        const QStringView Rest = QStringView(Format).mid(I);
        if (Rest.startsWith(QLatin1String("am/pm"), Qt::CaseInsensitive)
            || Rest.startsWith(QLatin1String("a/p"), Qt::CaseInsensitive)
            || Rest.startsWith(QLatin1String("ampm"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

class TFormatter
{
public:
    TFormatter(const TDecoded &D, const TFormatSettings &S) : FD(D), FS(S) {}

    // Depth counts nested expansions of settings formats; they expand only below depth 2, so a
    // settings format naming itself (ShortDateFormat holding "ddddd") ends there, its specifier
    // giving nothing.
    QString run(const QString &Format, int Depth)
    {
        QString Out;
        const QString F = Format;
        const qsizetype N = F.size();
        bool LastWasHour = false;
        int Hour = FD.Hour;
        // Only h uses the 12-hour value: 0 becomes 12 and 13 becomes 1, while the AM/PM choices
        // below still test the 24-hour FD.Hour.
        if (usesTwelveHourClock(F))
            Hour = Hour % 12 == 0 ? 12 : Hour % 12;
        for (qsizetype I = 0; I < N;) {
            const QChar Ch = F.at(I);
            const QChar Lower = Ch.toLower();
            // The length of the run of C starting at I, ignoring case, so "Mmm" counts as three.
            auto runLength = [&](QChar C) {
                qsizetype K = I;
                while (K < N && F.at(K).toLower() == C)
                    ++K;
                return int(K - I);
            };
            if (Ch == QLatin1Char('"') || Ch == QLatin1Char('\'')) {
                // An unclosed quote copies everything after it to the end of the format.
                const qsizetype End = F.indexOf(Ch, I + 1);
                const qsizetype Stop = End < 0 ? N : End;
                Out += F.mid(I + 1, Stop - I - 1);
                I = Stop + 1;
                continue;
            }
            if (Ch == QLatin1Char('/')) {
                Out += FS.DateSeparator;
                ++I;
                continue;
            }
            if (Ch == QLatin1Char(':')) {
                Out += FS.TimeSeparator;
                ++I;
                continue;
            }
            // The AM/PM text comes from the format itself in the case written: "am/pm" gives "am"
            // or "pm", "AM/PM" gives "AM" or "PM".
            if (F.mid(I, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                Out += FD.Hour < 12 ? F.mid(I, 2) : F.mid(I + 3, 2);
                I += 5;
                continue;
            }
            if (F.mid(I, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                Out += FD.Hour < 12 ? F.mid(I, 1) : F.mid(I + 2, 1);
                I += 3;
                continue;
            }
            if (F.mid(I, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                Out += FD.Hour < 12 ? FS.TimeAMString : FS.TimePMString;
                I += 4;
                continue;
            }
            // Every specifier below consumes its whole run; an unknown character's run is copied
            // as it stands.
            const int Len = runLength(Lower);
            switch (Lower.unicode()) {
            case 'y':
                Out += Len <= 2 ? twoDigits(FD.Date.year() % 100)
                                : QString::number(FD.Date.year()).rightJustified(4, QLatin1Char('0'));
                break;
            case 'm':
                // Minutes when an hour came before with only non-letters between: in "hh:mm" and
                // "h mm" mm is the minute, but in "hh dd mm" the d breaks the link and mm is the
                // month.
                if (LastWasHour && Len <= 2)
                    Out += Len == 1 ? QString::number(FD.Minute) : twoDigits(FD.Minute);
                else if (Len == 1)
                    Out += QString::number(FD.Date.month());
                else if (Len == 2)
                    Out += twoDigits(FD.Date.month());
                else
                    Out += QLocale::system().monthName(FD.Date.month(),
                                                       Len == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                break;
            case 'd':
                // Five d give the short date format and six or more the long one, each expanded
                // through run.
                if (Len == 1)
                    Out += QString::number(FD.Date.day());
                else if (Len == 2)
                    Out += twoDigits(FD.Date.day());
                else if (Len == 3 || Len == 4)
                    Out += QLocale::system().dayName(FD.Date.dayOfWeek(),
                                                     Len == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                else if (Depth < 2)
                    Out += run(Len == 5 ? FS.ShortDateFormat : FS.LongDateFormat, Depth + 1);
                break;
            case 'h':
                Out += Len == 1 ? QString::number(Hour) : twoDigits(Hour);
                break;
            case 'n':
                Out += Len == 1 ? QString::number(FD.Minute) : twoDigits(FD.Minute);
                break;
            case 's':
                Out += Len == 1 ? QString::number(FD.Second) : twoDigits(FD.Second);
                break;
            case 'z':
                // One or two z give the milliseconds unpadded, three or more pad to three digits:
                // 7 ms is "7" or "007".
                Out += Len < 3 ? QString::number(FD.MSec)
                               : QString::number(FD.MSec).rightJustified(3, QLatin1Char('0'));
                break;
            case 't':
                if (Depth < 2)
                    Out += run(Len == 1 ? FS.ShortTimeFormat : FS.LongTimeFormat, Depth + 1);
                break;
            case 'c':
                if (Depth < 2) {
                    Out += run(FS.ShortDateFormat, Depth + 1);
                    // The time part is left out only at exact midnight, down to the millisecond.
                    if (FD.Hour || FD.Minute || FD.Second || FD.MSec)
                        Out += QLatin1Char(' ') + run(FS.LongTimeFormat, Depth + 1);
                }
                break;
            default:
                Out += F.mid(I, Len);
            }
            // A letter other than h ends the hour link; other characters keep it, and ":" and "/"
            // skip this line altogether.
            LastWasHour = Lower == QLatin1Char('h') || (LastWasHour && !Ch.isLetter());
            I += Len;
        }
        return Out;
    }

private:
    const TDecoded &FD;
    const TFormatSettings &FS;
};

} // namespace

QDateTime DateTimeToQDateTime(TDateTime Value)
{
    TDecoded D;
    if (!decode(Value, D))
        return QDateTime();
    // The fields are taken as local wall-clock time.
    return QDateTime(D.Date, QTime(D.Hour, D.Minute, D.Second, D.MSec), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &Value)
{
    if (!Value.isValid())
        return 0;
    const QDateTime Local = Value.toLocalTime();
    const double Days = double(dayZero().daysTo(Local.date()));
    const double Time = double(Local.time().msecsSinceStartOfDay()) / double(MSecsPerDay);
    // Before day 0 the fraction is subtracted to keep the forward-counting rule: 29 December 1899
    // 06:00 gives Days -1 and Time 0.25, so -1.25.
    return Days >= 0 ? Days + Time : Days - Time;
}

TDateTime Now()
{
    return LocalMSecsToDateTime(LocalMSecsNow());
}

namespace {

struct TUtcOffset
{
    qint64 Second = std::numeric_limits<qint64>::min();
    int OffsetSecs = 0;
};

qint64 floorDiv(qint64 A, qint64 B)
{
    // Rounds toward negative infinity: floorDiv(-1500, 1000) is -2, where plain division gives -1.
    return A / B - (A % B < 0 ? 1 : 0);
}

// The offset in force at UtcMSecs, looked up once per second of the clock.
int utcOffsetSecs(qint64 UtcMSecs)
{
    // Per thread, so callers need no locking; the minimum value of Second never equals floorDiv of
    // a real time, so the first call always looks up.
    thread_local TUtcOffset Cache;
    const qint64 Second = floorDiv(UtcMSecs, 1000);
    if (Second != Cache.Second) {
        // fromSecsSinceEpoch gives a local-time value, so offsetFromUtc is the local zone's offset
        // at that instant.
        Cache.OffsetSecs = QDateTime::fromSecsSinceEpoch(Second).offsetFromUtc();
        Cache.Second = Second;
    }
    return Cache.OffsetSecs;
}

// 1970-01-01 as a Julian day and as days since 30 December 1899.
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr qint64 UnixEpochDays = 25569;

} // namespace

qint64 LocalMSecsNow()
{
    const qint64 Utc = QDateTime::currentMSecsSinceEpoch();
    // The offset is looked up for this UTC instant itself, so a clock change applies from its own
    // second on.
    return Utc + qint64(utcOffsetSecs(Utc)) * 1000;
}

QDateTime CurrentDateTime()
{
    const qint64 Utc = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(Utc, Qt::OffsetFromUTC, utcOffsetSecs(Utc));
}

qint64 QDateTimeToLocalMSecs(const QDateTime &Value)
{
    if (!Value.isValid())
        return -UnixEpochDays * MSecsPerDay;
    // A value of another spec is taken as its UTC instant plus the cached local offset; a local
    // value is counted straight from its date and time fields, with no zone lookup.
    if (Value.timeSpec() != Qt::LocalTime) {
        const qint64 Utc = Value.toMSecsSinceEpoch();
        return Utc + qint64(utcOffsetSecs(Utc)) * 1000;
    }
    return (Value.date().toJulianDay() - UnixEpochJulianDay) * MSecsPerDay + Value.time().msecsSinceStartOfDay();
}

TDateTime LocalMSecsToDateTime(qint64 LocalMSecs)
{
    const qint64 Day = LocalMSecsToDay(LocalMSecs);
    // The same arithmetic as QDateTimeToDateTime, so both give the same double.
    const double Days = double(Day + UnixEpochDays);
    // Time is never negative because Day is floored: for 29 December 1899 06:00, Day is -25570,
    // Days -1 and Time 0.25, giving -1.25.
    const double Time = double(LocalMSecs - Day * MSecsPerDay) / double(MSecsPerDay);
    return Days >= 0 ? Days + Time : Days - Time;
}

qint64 LocalMSecsToDay(qint64 LocalMSecs)
{
    return floorDiv(LocalMSecs, MSecsPerDay);
}

qint64 LocalMSecsToSecond(qint64 LocalMSecs)
{
    return floorDiv(LocalMSecs, 1000);
}

QDate LocalDayToDate(qint64 Day)
{
    return QDate::fromJulianDay(Day + UnixEpochJulianDay);
}

QString FormatDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings)
{
    TDecoded D;
    if (!decode(Value, D))
        return QString();
    // An empty format means "c", the short date followed by the long time.
    return TFormatter(D, Settings).run(Format.isEmpty() ? QStringLiteral("c") : Format, 0);
}

QString FormatDateTime(const QString &Format, TDateTime Value)
{
    // Uses whatever settings FormatSettings() returns.
    return FormatDateTime(Format, Value, FormatSettings());
}
