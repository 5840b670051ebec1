/*
 * Tests the string helpers of OrvLib: padding, quoting, capital letters, placeholders, token
 * cutting, field splitting, TStringList clean-up and the Name=Value configuration lines read and
 * written in a TStringList. Most tests compare results with fixed strings or loop over case
 * tables; the quoting and splitting tests also pass a TTextLimit and expect std::bad_alloc before
 * anything is built when the result would exceed it. One quoting test measures peak memory through
 * PeakMemory::growth to bound how much the quoting functions allocate.
 */
#include "base/OrvLib.h"
#include "base/StringList.h"
#include "support/PeakMemory.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Turns a braced list of lines into a TStringList, so each test can build its list in one
// expression.
TStringList listOf(const QStringList &Lines)
{
    return TStringList(Lines);
}

} // namespace

TEST(Strings, PadNeverCuts)
{
    // Padding only ever adds characters: a longer text or a negative width gives the text
    // unchanged, and the default fill is a space.
    EXPECT_EQ(PadLeft(QStringLiteral("7"), 3, QLatin1Char('0')), QStringLiteral("007"));
    EXPECT_EQ(PadRight(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(PadLeft(QStringLiteral("abcdef"), 3), QStringLiteral("abcdef"));
    EXPECT_EQ(PadRight(QStringLiteral("abc"), -5), QStringLiteral("abc"));
    EXPECT_EQ(PadLeft(QString(), 2, QLatin1Char('*')), QStringLiteral("**"));
}

TEST(Strings, Quoting)
{
    // Each quote inside is doubled and the text is wrapped in the quote; AnsiQuotedStr takes the
    // quote character as an argument.
    EXPECT_EQ(QuotedStr(QStringLiteral("it's /a/b")), QStringLiteral("'it''s /a/b'"));
    EXPECT_EQ(QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("say \"hi\""), QLatin1Char('"')),
              QStringLiteral("\"say \"\"hi\"\"\""));
}

// Texts full of quotes, millions of characters long: the result is right, and it is made in one
// piece, taking no more memory than itself (quoting in place and copying took minutes here).
TEST(Strings, QuotingALongQuoteHeavyText)
{
    // With Other 'a' each of the 5,000,000 pairs becomes three characters; with Other equal to the
    // quote it becomes four, which gives the 4 × 5,000,000 + 2 characters reserved for Expected.
    const qsizetype Pairs = 5000000;
    for (const QChar Quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        for (const QChar Other : {QChar(u'a'), Quote}) {
            QString S;
            QString Expected;
            S.reserve(2 * Pairs);
            Expected.reserve(4 * Pairs + 2);
            Expected += Quote;
            for (qsizetype I = 0; I < Pairs; ++I) {
                S += Quote;
                S += Other;
                Expected += Quote;
                Expected += Quote;
                Expected += Other;
                if (Other == Quote)
                    Expected += Quote;
            }
            Expected += Quote;
            QString Result;
            // A negative growth means the peak cannot be read, so the ASSERT below stops there;
            // the bound lets memory grow by half again the result's bytes (UTF-16, two per
            // character), so 20,000,002 characters may take up to 60,000,006 bytes and a second
            // full copy would fail.
            const qint64 Growth = PeakMemory::growth([&] {
                Result = Quote == QLatin1Char('\'') ? QuotedStr(S) : AnsiQuotedStr(S, Quote);
            });
            const std::string Case = std::string(1, char(Quote.unicode())) + char(Other.unicode());
            // EXPECT_TRUE with == keeps gtest from printing strings of millions of characters on a
            // failure.
            EXPECT_TRUE(Result == Expected) << Case;
            ASSERT_GE(Growth, 0) << "the peak memory cannot be read here";
            EXPECT_LT(Growth, Result.size() * 2 * 3 / 2) << Case;
        }
    }
}

// The result's length is checked before anything is built.
TEST(Strings, QuotingWithinALimit)
{
    const QString S = QStringLiteral("a'b'");
    // Four characters with two quotes become 4 + 2 + 2 = 8 characters, so a limit of 7 throws.
    EXPECT_EQ(QuotedStr(S, TTextLimit(8)), QStringLiteral("'a''b'''"));
    EXPECT_THROW(QuotedStr(S, TTextLimit(7)), std::bad_alloc);
    // With 'b' as the quote only the one 'b' is doubled: 4 + 1 + 2 = 7, and a limit of 6 throws.
    EXPECT_EQ(AnsiQuotedStr(S, QLatin1Char('b'), TTextLimit(7)), QStringLiteral("ba'bb'b"));
    EXPECT_THROW(AnsiQuotedStr(S, QLatin1Char('b'), TTextLimit(6)), std::bad_alloc);
}

TEST(Strings, CapitalizeAndTitleCase)
{
    // Capitalize upper-cases the first letter after a non-letter, leaves capitals alone and
    // handles ASCII letters only.
    EXPECT_EQ(Capitalize(QStringLiteral("hello-world")), QStringLiteral("Hello-World"));
    EXPECT_EQ(Capitalize(QStringLiteral("UPPER")), QStringLiteral("UPPER"));
    EXPECT_EQ(Capitalize(QString()), QString());
    EXPECT_EQ(Capitalize(QStringLiteral("\u00E9t\u00E9")), QStringLiteral("\u00E9t\u00E9")); // ASCII only

    const struct
    {
        const char *In;
        const char *Out;
    } Cases[] = {
        {"the lord of the rings", "The Lord Of the Rings"},
        {"war and peace", "War and Peace"},
        {"AND", "AND"},
        {" the cat", " the Cat"},
        {"(a) b,c", "(a) B,C"},
        {"TO BE OR NOT", "TO BE or NOT"}, // nothing is lower-cased but small words
        {"a/the:an?x!y.z", "A/the:an?X!Y.Z"},
        {"", ""},
        {"   ", "   "},
    };
    // The rows show small words such as "the", "of", "and", "or" and "an" kept or put in lower
    // case unless they start the whole text, no other letter ever lowered, and spaces and
    // punctuation both starting a new word.
    for (const auto &C : Cases)
        EXPECT_EQ(TitleCase(QString::fromLatin1(C.In)), QString::fromLatin1(C.Out)) << C.In;
}

TEST(Strings, GetFirstPlaceholder)
{
    const QChar Open = QLatin1Char('{');
    const QChar Close = QLatin1Char('}');
    // A closing character before the first opening one is ignored, the text up to the next closing
    // one is taken, and no closing character gives an empty string; the same character may open
    // and close.
    EXPECT_EQ(GetFirstPlaceholder(QStringLiteral("x}y{z"), Open, Close), QStringLiteral("z"));
    EXPECT_EQ(GetFirstPlaceholder(QStringLiteral("a{b}c{d}"), Open, Close), QStringLiteral("b"));
    EXPECT_EQ(GetFirstPlaceholder(QStringLiteral("no braces"), Open, Close), QString());
    EXPECT_EQ(GetFirstPlaceholder(QStringLiteral("{open"), Open, Close), QString());
    EXPECT_EQ(GetFirstPlaceholder(QStringLiteral("a%b%c"), QLatin1Char('%'), QLatin1Char('%')),
              QStringLiteral("b"));
}

TEST(Strings, GetNextTokenCutsAndConsumes)
{
    const struct
    {
        const char *S;
        const char *Separators;
        const char *Stop;
        const char *Token;
        const char *Rest;
    } Cases[] = {
        {"a,b;", ",", ";", "a", "b;"},
        {"b;", ",", ";", "b", ""},
        {"abc", ",", "", "abc", ""},
        {",x", ",", "", "", "x"},
        {"a,", ",", "", "a", ""},
        {"", ",", "", "", ""},
        // No stop character anywhere: the token is the whole rest, whatever Stop holds.
        {"ab", ",", "xyz", "ab", ""},
        {"abcdef", ",", "xyz", "abcdef", ""},
    };
    for (const auto &C : Cases) {
        QString S = QString::fromLatin1(C.S);
        // The token runs to the first separator or stop character; it and its separator are taken
        // off S, so a leading separator gives an empty token.
        EXPECT_EQ(GetNextToken(S, QString::fromLatin1(C.Separators), QString::fromLatin1(C.Stop)),
                  QString::fromLatin1(C.Token))
            << C.S << " / " << C.Stop;
        EXPECT_EQ(S, QString::fromLatin1(C.Rest)) << C.S << " / " << C.Stop;
    }
}

TEST(Strings, GetNextTokenLoopEnds)
{
    QString S = QStringLiteral("k1=v1 k2=v2 last");
    QStringList Tokens;
    // Guard stops the loop if S never empties; three calls must use it up.
    for (int Guard = 0; !S.isEmpty() && Guard < 10; ++Guard)
        Tokens.append(GetNextToken(S, QStringLiteral(" "), QStringLiteral("#|")));
    EXPECT_EQ(Tokens,
              (QStringList{QStringLiteral("k1=v1"), QStringLiteral("k2=v2"), QStringLiteral("last")}));
    EXPECT_TRUE(S.isEmpty());
}

TEST(Strings, SubStringFields)
{
    const QChar Comma = QLatin1Char(',');
    // Fields count from zero; an empty field, an index past the end or a negative index give an
    // empty string.
    EXPECT_EQ(SubString(QStringLiteral("a,,c"), 0, Comma), QStringLiteral("a"));
    EXPECT_EQ(SubString(QStringLiteral("a,,c"), 1, Comma), QString());
    EXPECT_EQ(SubString(QStringLiteral("a,,c"), 2, Comma), QStringLiteral("c"));
    EXPECT_EQ(SubString(QStringLiteral("a,,c"), 5, Comma), QString());
    EXPECT_EQ(SubString(QStringLiteral("a,,c"), -1, Comma), QString());
    EXPECT_EQ(SubString(QString(), 0, Comma), QString());
    EXPECT_EQ(SubString(QStringLiteral("x4y"), 1, QLatin1Char('4')), QStringLiteral("y"));
}

TEST(Strings, SeparatorStrToArrayTrimsOnlyTheLast)
{
    QStringList Values{QStringLiteral("old")};
    // Values is replaced, not appended to, and an empty input gives one empty element.
    SeparatorStrToArray(QString(), QLatin1Char(','), Values);
    EXPECT_EQ(Values, QStringList{QString()});
    // Only the last element is trimmed: " b " keeps its spaces, "c " loses them.
    SeparatorStrToArray(QStringLiteral("a, b ,c "), QLatin1Char(','), Values);
    EXPECT_EQ(Values, (QStringList{QStringLiteral("a"), QStringLiteral(" b "), QStringLiteral("c")}));
    SeparatorStrToArray(QStringLiteral(",,"), QLatin1Char(','), Values);
    EXPECT_EQ(Values, (QStringList{QString(), QString(), QString()}));
}

// Elements cost their characters plus a share each, as the lines of a list (base/TextLimit.h):
// with a limit of 100 characters, 200 in all. A refused call leaves Values alone.
TEST(Strings, SeparatorStrToArrayWithinALimit)
{
    // Two elements of Line and 200 − 3·Line characters cost (Line + Line) + (200 − 3·Line + Line)
    // = 200 exactly; one more character goes over. N commas give N + 1 empty elements of Line
    // each, so 200/Line − 1 commas fit and 200/Line do not.
    const TTextLimit Limit(100);
    const qsizetype Line = TTextLimit::LineCost;
    const QString Two = QString(Line, QLatin1Char('x')) + QLatin1Char(',');
    const struct
    {
        QString S;
        bool Fits;
    } Cases[] = {
        {Two + QString(200 - 2 * Line - Line, QLatin1Char('y')), true},
        {Two + QString(200 - 2 * Line - Line + 1, QLatin1Char('y')), false},
        {QString(200 / Line - 1, QLatin1Char(',')), true},
        {QString(200 / Line, QLatin1Char(',')), false},
        {QString(5000000, QLatin1Char(',')), false},
    };
    for (const auto &C : Cases) {
        QStringList Values{QStringLiteral("old")};
        if (C.Fits) {
            SeparatorStrToArray(C.S, QLatin1Char(','), Values, Limit);
            EXPECT_EQ(Values, C.S.split(QLatin1Char(','))) << C.S.size();
        } else {
            // Even five million commas are refused by the size check, and Values keeps "old".
            EXPECT_THROW(SeparatorStrToArray(C.S, QLatin1Char(','), Values, Limit), std::bad_alloc) << C.S.size();
            EXPECT_EQ(Values, QStringList{QStringLiteral("old")});
        }
    }
}

TEST(Strings, RemoveEmptyStringsAndIsEmptyString)
{
    TStringList L =
        listOf({QStringLiteral("a"), QString(), QStringLiteral("  "), QStringLiteral(" b "), QString()});
    // With false only zero-length lines go; with true lines of blanks go too.
    RemoveEmptyStrings(L, false);
    EXPECT_EQ(L.ToStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("  "), QStringLiteral(" b ")}));
    RemoveEmptyStrings(L, true);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a"), QStringLiteral(" b ")}));
    // Tabs, carriage returns and line feeds count as blank.
    EXPECT_TRUE(IsEmptyString(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(IsEmptyString(QStringLiteral(" x ")));
}

TEST(Strings, AddDistinctStringListItem)
{
    TStringList L = listOf({QStringLiteral("b"), QStringLiteral("a")});
    // An entry equal without regard to case gives its index ("A" finds "a" at 1) instead of being
    // added; a new one is appended and its index returned.
    EXPECT_EQ(AddDistinctStringListItem(L, QStringLiteral("A")), 1);
    EXPECT_EQ(AddDistinctStringListItem(L, QStringLiteral("c")), 2);
    L.SetSorted(true);
    // In a sorted list the new item goes to its sorted place and that index is returned.
    EXPECT_EQ(AddDistinctStringListItem(L, QStringLiteral("bb")), 2);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("bb"),
                                             QStringLiteral("c")}));
}

TEST(Strings, ReadCfgValues)
{
    const TStringList L =
        listOf({QStringLiteral("Port=abc"), QStringLiteral("Name="), QStringLiteral("Count=$10"),
                QStringLiteral("flag=-1"), QStringLiteral("Off=NO"), QStringLiteral("count=3")});
    const struct
    {
        const char *Name;
        qint32 Integer;
        const char *Text;
        bool Flag;
    } Cases[] = {
        {"Port", 9, "abc", false}, {"NAME", 9, "", false},  {"count", 16, "$10", true},
        {"Flag", -1, "-1", true},  {"Off", 9, "NO", false}, {"Missing", 9, "<default>", true},
    };
    for (const auto &C : Cases) {
        const QString Name = QString::fromLatin1(C.Name);
        // Names match without regard to case and the first line wins, so "count" reads "$10", a
        // hex 16; a text that is no number and a missing name give the default 9.
        EXPECT_EQ(ReadCfgInteger(L, Name, 9), C.Integer) << C.Name;
        EXPECT_EQ(ReadCfgString(L, Name, QStringLiteral("<default>")), QString::fromLatin1(C.Text)) << C.Name;
        // In these rows numbers other than zero read as true, while "NO", an empty value and "abc"
        // read as false; a missing name gives the default.
        EXPECT_EQ(ReadCfgBool(L, Name, true), C.Flag) << C.Name;
    }
}

TEST(Strings, WriteCfgInPlaceOrAtTheEnd)
{
    TStringList L = listOf({QStringLiteral("a=1"), QStringLiteral("Name=x"), QStringLiteral("c=3")});
    // An existing line is rewritten in place with the name as passed, so "Name=x" becomes
    // "NAME=5".
    WriteCfgInteger(L, QStringLiteral("NAME"), 5);
    EXPECT_EQ(L.ToStringList(),
              (QStringList{QStringLiteral("a=1"), QStringLiteral("NAME=5"), QStringLiteral("c=3")}));
    WriteCfgBool(L, QStringLiteral("a"), true);
    // Booleans are written as YES or NO; an unknown name is appended.
    WriteCfgBool(L, QStringLiteral("new"), false);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a=YES"), QStringLiteral("NAME=5"),
                                             QStringLiteral("c=3"), QStringLiteral("new=NO")}));
    // Writing a string removes the old line and appends the new one at the end, storing 42 as that
    // line's object.
    WriteCfgString(L, QStringLiteral("name"), QString(), 42);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a=YES"), QStringLiteral("c=3"),
                                             QStringLiteral("new=NO"), QStringLiteral("name=")}));
    EXPECT_EQ(L.Objects(3).toInt(), 42);
    // An empty stored value is returned as it is, not the default.
    EXPECT_EQ(ReadCfgString(L, QStringLiteral("NAME"), QStringLiteral("d")), QString());
}
