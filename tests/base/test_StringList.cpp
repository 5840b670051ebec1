#include "base/Exceptions.h"
#include "base/StringList.h"
#include "base/TextEncoding.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QStringList lines(const TStringList &L)
{
    return L.ToStringList();
}

using TestFiles::readBytes;
using TestFiles::writeBytes;

} // namespace

TEST(StringList, TextSplitsAtEveryLineBreakKind)
{
    const struct
    {
        QString Text;
        QStringList Lines;
    } Cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\nb\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\rb\nc"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a\n\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\r\r\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("x\n\n"), {QStringLiteral("x"), QString()}},
    };
    for (const auto &C : Cases) {
        TStringList L;
        L.SetText(C.Text);
        EXPECT_EQ(lines(L), C.Lines) << C.Text.toStdString();
    }
}

TEST(StringList, TextJoinsWithCrLfAfterEveryLine)
{
    TStringList L;
    EXPECT_EQ(L.Text(), QString());
    L.Add(QStringLiteral("a"));
    L.Add(QString());
    L.Add(QStringLiteral("b"));
    EXPECT_EQ(L.Text(), QStringLiteral("a\r\n\r\nb\r\n"));
}

TEST(StringList, CommaTextQuotesWhatWouldSplit)
{
    const struct
    {
        QStringList Lines;
        QString Text;
    } Cases[] = {
        {{}, QString()},
        {{QString()}, QStringLiteral("\"\"")},
        {{QString(), QString()}, QStringLiteral(",")},
        {{QStringLiteral("a b"), QString(), QStringLiteral("c\"d"), QStringLiteral("e,f"),
          QStringLiteral("g")},
         QStringLiteral("\"a b\",,\"c\"\"d\",\"e,f\",g")},
        {{QStringLiteral("tab\there")}, QStringLiteral("\"tab\there\"")},
        {{QStringLiteral("x=1"), QStringLiteral("y=2")}, QStringLiteral("x=1,y=2")},
    };
    for (const auto &C : Cases) {
        TStringList L(C.Lines);
        EXPECT_EQ(L.CommaText(), C.Text);
        TStringList Back;
        Back.SetCommaText(C.Text);
        EXPECT_EQ(lines(Back), C.Lines) << C.Text.toStdString();
    }
}

TEST(StringList, CommaTextReadsBlanksQuotesAndTrailingDelimiters)
{
    const struct
    {
        QString Text;
        QStringList Lines;
    } Cases[] = {
        {QStringLiteral(" a , \"b c\" ,d e,,\"x\"\"y\"z,"),
         {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d"), QStringLiteral("e"), QString(),
          QStringLiteral("x\"y"), QStringLiteral("z"), QString()}},
        {QStringLiteral("\"unterminated"), {QStringLiteral("unterminated")}},
        {QStringLiteral(",a"), {QString(), QStringLiteral("a")}},
        {QStringLiteral("   "), {}},
        // NUL is a control character: it splits like a blank (it once made the reader loop for ever)
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString(QChar(0)) + QStringLiteral(",\"q\"") + QChar(0), {QString(), QStringLiteral("q")}},
    };
    for (const auto &C : Cases) {
        TStringList L;
        L.SetCommaText(C.Text);
        EXPECT_EQ(lines(L), C.Lines) << C.Text.toStdString();
    }
}

TEST(StringList, StrictDelimiterKeepsBlanks)
{
    TStringList L;
    L.SetDelimiter(QLatin1Char(';'));
    L.SetStrictDelimiter(true);
    L.SetDelimitedText(QStringLiteral(" a ; b;'c'"));
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral(" a "), QStringLiteral(" b"), QStringLiteral("'c'")}));
    L.SetQuoteChar(QLatin1Char('\''));
    EXPECT_EQ(L.DelimitedText(), QStringLiteral(" a ; b;'''c'''"));
    // CommaText always uses "," and '"', whatever the list's own settings.
    EXPECT_EQ(L.CommaText(), QStringLiteral("\" a \",\" b\",'c'"));
}

TEST(StringList, NamesAndValues)
{
    TStringList L;
    L.SetText(QStringLiteral("Port=102\r\nnoequals\r\nHost=a=b\r\nport=7\r\nEmpty=\r\n"));
    EXPECT_EQ(L.Names(0), QStringLiteral("Port"));
    EXPECT_EQ(L.Names(1), QString());
    EXPECT_EQ(L.ValueFromIndex(1), QString());
    EXPECT_EQ(L.Values(QStringLiteral("PORT")), QStringLiteral("102")); // first wins, any case
    EXPECT_EQ(L.Values(QStringLiteral("Host")), QStringLiteral("a=b"));
    EXPECT_EQ(L.Values(QStringLiteral("missing")), QString());
    EXPECT_EQ(L.IndexOfName(QStringLiteral("noequals")), -1);
    EXPECT_EQ(L.IndexOfName(QStringLiteral("empty")), 4);

    L.SetValues(QStringLiteral("PORT"), QStringLiteral("1"));
    EXPECT_EQ(L.Strings(0), QStringLiteral("PORT=1")); // rewritten in place, in the caller's case
    L.SetValues(QStringLiteral("New"), QStringLiteral("x"));
    EXPECT_EQ(L.Strings(L.Count() - 1), QStringLiteral("New=x"));
    L.SetValues(QStringLiteral("host"), QString()); // empty value deletes the line
    EXPECT_EQ(L.IndexOfName(QStringLiteral("Host")), -1);
    EXPECT_EQ(L.Count(), 5);

    L.SetCaseSensitive(true);
    EXPECT_EQ(L.Values(QStringLiteral("port")), QStringLiteral("7"));
    EXPECT_EQ(L.Values(QStringLiteral("Port")), QString());
    EXPECT_EQ(L.Values(QStringLiteral("PORT")), QStringLiteral("1"));
}

TEST(StringList, SortedListFindsAndPlaces)
{
    TStringList L;
    L.SetSorted(true);
    for (const char *S : {"pear", "Apple", "fig", "banana"})
        L.Add(QString::fromLatin1(S));
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("fig"),
                                     QStringLiteral("pear")}));
    int Index = -1;
    EXPECT_TRUE(L.Find(QStringLiteral("FIG"), Index));
    EXPECT_EQ(Index, 2);
    EXPECT_FALSE(L.Find(QStringLiteral("cherry"), Index));
    EXPECT_EQ(Index, 2);
    EXPECT_EQ(L.IndexOf(QStringLiteral("PEAR")), 3);
    EXPECT_EQ(L.IndexOf(QStringLiteral("kiwi")), -1);
    EXPECT_THROW(L.Insert(0, QStringLiteral("z")), EStringListError);
    EXPECT_THROW(L.SetStrings(0, QStringLiteral("z")), EStringListError);
}

TEST(StringList, DuplicatesOfASortedList)
{
    TStringList L;
    L.SetSorted(true);
    L.Add(QStringLiteral("a"));
    L.Add(QStringLiteral("b"));
    EXPECT_EQ(L.Add(QStringLiteral("B")), 1); // dupIgnore: the existing index, nothing added
    EXPECT_EQ(L.Count(), 2);

    L.SetDuplicates(dupError);
    try {
        L.Add(QStringLiteral("a"));
        FAIL() << "no exception";
    } catch (const EStringListError &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("String list does not allow duplicates"));
    }
    EXPECT_EQ(L.Count(), 2);

    L.SetDuplicates(dupAccept);
    EXPECT_EQ(L.Add(QStringLiteral("a")), 0);
    EXPECT_EQ(L.Count(), 3);

    // An unsorted list accepts duplicates whatever Duplicates says.
    TStringList U;
    U.SetDuplicates(dupError);
    U.Add(QStringLiteral("x"));
    EXPECT_NO_THROW(U.Add(QStringLiteral("x")));
}

TEST(StringList, CaseSensitiveOrderPutsLowerCaseFirst)
{
    TStringList L(
        QStringList{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("a")});
    L.SetCaseSensitive(true);
    L.Sort();
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
                                     QStringLiteral("B")}));
    EXPECT_EQ(L.IndexOf(QStringLiteral("B")), 3);
}

TEST(StringList, IndexErrorsCarryTheIndex)
{
    TStringList L(QStringList{QStringLiteral("only")});
    const struct
    {
        std::function<void()> Call;
        int Index;
    } Cases[] = {
        {[&] { (void)L.Strings(1); }, 1},
        {[&] { (void)L.Strings(-1); }, -1},
        {[&] { L.Delete(5); }, 5},
        {[&] { L.SetObjects(2, 1); }, 2},
        {[&] { L.Insert(3, QString()); }, 3},
        {[&] { L.Exchange(0, 9); }, 9},
    };
    for (const auto &C : Cases) {
        try {
            C.Call();
            ADD_FAILURE() << "no exception for " << C.Index;
        } catch (const EStringListError &E) {
            EXPECT_EQ(E.Message(), QStringLiteral("List index out of bounds (%1)").arg(C.Index));
            EXPECT_STREQ(E.what(), qPrintable(E.Message()));
        }
    }
    EXPECT_EQ(L.Count(), 1);
}

TEST(StringList, ObjectsTravelWithTheirLines)
{
    TStringList L;
    L.AddObject(QStringLiteral("c"), 3);
    L.AddObject(QStringLiteral("a"), 1);
    L.AddObject(QStringLiteral("b"), 2);
    L.Exchange(0, 1);
    EXPECT_EQ(L.Objects(0).toInt(), 1);
    L.Move(0, 2);
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(L.Objects(2).toInt(), 1);
    L.Sort();
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(L.Objects(I).toInt(), I + 1);
    EXPECT_EQ(L.IndexOfObject(2), 1);
    L.CustomSort([](const TStringList &List, int A, int B) {
        return List.Objects(B).toInt() - List.Objects(A).toInt();
    });
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));

    TStringList Copy;
    Copy.Assign(L);
    Copy.SetObjects(0, QStringLiteral("changed"));
    EXPECT_EQ(L.Objects(0).toInt(), 3);
    Copy.AddStrings(Copy);
    EXPECT_EQ(Copy.Count(), 6);
}

TEST(StringList, MoveOnASortedListLosesNothing)
{
    TStringList L(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    L.SetSorted(true);
    EXPECT_THROW(L.Move(0, 1), EStringListError);
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(StringList, OnChangeFiresOncePerChangeOrUpdate)
{
    TStringList L;
    int Changes = 0;
    L.OnChange = [&](TStringList &) { ++Changes; };
    L.Add(QStringLiteral("a"));
    L.SetValues(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(Changes, 2);
    L.BeginUpdate();
    L.Add(QStringLiteral("b"));
    L.BeginUpdate();
    L.Delete(0);
    L.EndUpdate();
    EXPECT_EQ(Changes, 2);
    L.EndUpdate();
    EXPECT_EQ(Changes, 3);
    L.SetText(QStringLiteral("1\r\n2\r\n3"));
    EXPECT_EQ(Changes, 4);
    // Copies do not take the events along.
    TStringList Copy(L);
    Copy.Add(QStringLiteral("x"));
    EXPECT_EQ(Changes, 4);
}

TEST(StringList, FilesAnsiWithoutMarkElseTheMarksEncoding)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Ansi = Dir.filePath(QStringLiteral("ansi.txt"));
    writeBytes(Ansi, QByteArray("caf\xE9\r\n\x80 5\nlast"));
    TStringList L;
    L.LoadFromFile(Ansi);
    EXPECT_EQ(lines(L),
              (QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("\u20AC 5"), QStringLiteral("last")}));
    EXPECT_EQ(L.Encoding(), nullptr);
    L.SaveToFile(Ansi);
    EXPECT_EQ(readBytes(Ansi), QByteArray("caf\xE9\r\n\x80 5\r\nlast\r\n"));

    const QString Utf8 = Dir.filePath(QStringLiteral("utf8.txt"));
    writeBytes(Utf8, QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\r\n"));
    L.LoadFromFile(Utf8);
    EXPECT_EQ(lines(L), QStringList{QStringLiteral("\u4E2D")});
    EXPECT_EQ(L.Encoding(), TEncoding::UTF8());
    L.SaveToFile(Utf8); // keeps the encoding it was read in
    EXPECT_EQ(readBytes(Utf8), QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\r\n"));

    const QString Utf16 = Dir.filePath(QStringLiteral("utf16.txt"));
    L.SaveToFile(Utf16, TEncoding::Unicode());
    EXPECT_EQ(readBytes(Utf16), QByteArray("\xFF\xFE\x2D\x4E\r\0\n\0", 8));
    TStringList Back;
    Back.LoadFromFile(Utf16);
    EXPECT_EQ(lines(Back), QStringList{QStringLiteral("\u4E2D")});

    EXPECT_THROW(L.LoadFromFile(Dir.filePath(QStringLiteral("missing.txt"))), EFOpenError);
    EXPECT_THROW(L.SaveToFile(Dir.filePath(QStringLiteral("no/such/folder.txt"))), EFCreateError);
}

// A device never ends and a FIFO blocks until a writer comes: both are refused.
TEST(StringList, LoadAndSaveRefuseDevicesAndFifos)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Fifo = Dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    for (const QString &Name : {QStringLiteral("/dev/zero"), Fifo}) {
        TStringList L;
        try {
            L.LoadFromFile(Name);
            ADD_FAILURE() << "read " << Name.toStdString();
        } catch (const EFOpenError &E) {
            EXPECT_EQ(E.Message(), QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(Name));
        }
    }
    TStringList L({QStringLiteral("x")});
    try {
        L.SaveToFile(Fifo);
        ADD_FAILURE() << "wrote the FIFO";
    } catch (const EFCreateError &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Cannot create file \"%1\". Not a regular file").arg(Fifo));
    }
    struct stat Info;
    ASSERT_EQ(::stat(QFile::encodeName(Fifo).constData(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}
