#include "base/OrvLib.h"
#include "base/StringList.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TStringList listOf(const QStringList &Lines)
{
    return TStringList(Lines);
}

} // namespace

TEST(Strings, PadNeverCuts)
{
    EXPECT_EQ(PadLeft(QStringLiteral("7"), 3, QLatin1Char('0')), QStringLiteral("007"));
    EXPECT_EQ(PadRight(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(PadLeft(QStringLiteral("abcdef"), 3), QStringLiteral("abcdef"));
    EXPECT_EQ(PadRight(QStringLiteral("abc"), -5), QStringLiteral("abc"));
    EXPECT_EQ(PadLeft(QString(), 2, QLatin1Char('*')), QStringLiteral("**"));
}

TEST(Strings, Quoting)
{
    EXPECT_EQ(QuotedStr(QStringLiteral("it's /a/b")), QStringLiteral("'it''s /a/b'"));
    EXPECT_EQ(QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("say \"hi\""), QLatin1Char('"')),
              QStringLiteral("\"say \"\"hi\"\"\""));
}

TEST(Strings, CapitalizeAndTitleCase)
{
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
    for (const auto &C : Cases)
        EXPECT_EQ(TitleCase(QString::fromLatin1(C.In)), QString::fromLatin1(C.Out)) << C.In;
}

TEST(Strings, GetFirstPlaceholder)
{
    const QChar Open = QLatin1Char('{');
    const QChar Close = QLatin1Char('}');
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
    for (int Guard = 0; !S.isEmpty() && Guard < 10; ++Guard)
        Tokens.append(GetNextToken(S, QStringLiteral(" "), QStringLiteral("#|")));
    EXPECT_EQ(Tokens,
              (QStringList{QStringLiteral("k1=v1"), QStringLiteral("k2=v2"), QStringLiteral("last")}));
    EXPECT_TRUE(S.isEmpty());
}

TEST(Strings, SubStringFields)
{
    const QChar Comma = QLatin1Char(',');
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
    SeparatorStrToArray(QString(), QLatin1Char(','), Values);
    EXPECT_EQ(Values, QStringList{QString()});
    SeparatorStrToArray(QStringLiteral("a, b ,c "), QLatin1Char(','), Values);
    EXPECT_EQ(Values, (QStringList{QStringLiteral("a"), QStringLiteral(" b "), QStringLiteral("c")}));
    SeparatorStrToArray(QStringLiteral(",,"), QLatin1Char(','), Values);
    EXPECT_EQ(Values, (QStringList{QString(), QString(), QString()}));
}

TEST(Strings, RemoveEmptyStringsAndIsEmptyString)
{
    TStringList L =
        listOf({QStringLiteral("a"), QString(), QStringLiteral("  "), QStringLiteral(" b "), QString()});
    RemoveEmptyStrings(L, false);
    EXPECT_EQ(L.ToStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("  "), QStringLiteral(" b ")}));
    RemoveEmptyStrings(L, true);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a"), QStringLiteral(" b ")}));
    EXPECT_TRUE(IsEmptyString(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(IsEmptyString(QStringLiteral(" x ")));
}

TEST(Strings, AddDistinctStringListItem)
{
    TStringList L = listOf({QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(AddDistinctStringListItem(L, QStringLiteral("A")), 1);
    EXPECT_EQ(AddDistinctStringListItem(L, QStringLiteral("c")), 2);
    L.SetSorted(true);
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
        EXPECT_EQ(ReadCfgInteger(L, Name, 9), C.Integer) << C.Name;
        EXPECT_EQ(ReadCfgString(L, Name, QStringLiteral("<default>")), QString::fromLatin1(C.Text)) << C.Name;
        EXPECT_EQ(ReadCfgBool(L, Name, true), C.Flag) << C.Name;
    }
}

TEST(Strings, WriteCfgInPlaceOrAtTheEnd)
{
    TStringList L = listOf({QStringLiteral("a=1"), QStringLiteral("Name=x"), QStringLiteral("c=3")});
    WriteCfgInteger(L, QStringLiteral("NAME"), 5);
    EXPECT_EQ(L.ToStringList(),
              (QStringList{QStringLiteral("a=1"), QStringLiteral("NAME=5"), QStringLiteral("c=3")}));
    WriteCfgBool(L, QStringLiteral("a"), true);
    WriteCfgBool(L, QStringLiteral("new"), false);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a=YES"), QStringLiteral("NAME=5"),
                                             QStringLiteral("c=3"), QStringLiteral("new=NO")}));
    WriteCfgString(L, QStringLiteral("name"), QString(), 42);
    EXPECT_EQ(L.ToStringList(), (QStringList{QStringLiteral("a=YES"), QStringLiteral("c=3"),
                                             QStringLiteral("new=NO"), QStringLiteral("name=")}));
    EXPECT_EQ(L.Objects(3).toInt(), 42);
    EXPECT_EQ(ReadCfgString(L, QStringLiteral("NAME"), QStringLiteral("d")), QString());
}
