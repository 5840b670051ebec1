/*
 * Tests TStringList: how its line, comma and delimited texts are split, joined and read back, how
 * a TTextLimit refuses oversized texts and files, name=value lookups, sorted lists with their
 * duplicate and case rules, index errors, objects that move with their lines, change events, and
 * files loaded and saved in the encoding their byte order mark names. Each test builds its own
 * lists, and file tests write into a QTemporaryDir. lines() turns a list into a QStringList so a
 * whole list compares in one EXPECT_EQ.
 */
#include "base/Exceptions.h"
#include "base/StringList.h"
#include "base/TextEncoding.h"
#include "support/PeakMemory.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <new>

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
    // Each line ends at CR LF, a lone CR or a lone LF, and a break at the very end adds no empty
    // line: "a\r\r\n" gives "a" and one empty line, and an empty text gives no lines.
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
    // Every line, the last included, ends in CR LF, so "a", an empty line and "b" give 8
    // characters; an empty list gives an empty text.
    TStringList L;
    EXPECT_EQ(L.Text(), QString());
    L.Add(QStringLiteral("a"));
    L.Add(QString());
    L.Add(QStringLiteral("b"));
    EXPECT_EQ(L.Text(), QStringLiteral("a\r\n\r\nb\r\n"));
}

TEST(StringList, CommaTextQuotesWhatWouldSplit)
{
    // An item holding a blank, tab, comma or quote is quoted with inner quotes doubled. A single
    // empty line is written as "" so it reads back as one line, not none, but two empty lines need
    // only the comma between them.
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
    // Each text is read back too, so writer and reader must agree on every case.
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
    // Outside quotes, blanks around an item are dropped and a blank inside one also splits it, so
    // "d e" gives two items; text after a closing quote starts a new item, a trailing comma adds
    // one empty item, and an unterminated quote takes the rest of the text.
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

// Lines full of quotes, millions of characters in all: the texts are right and read back, and a
// getter builds its text in one piece, taking no more memory than the text itself.
TEST(StringList, DelimitedTextsOfLongQuoteHeavyLines)
{
    // Five million pairs make a 10000000-character line; in a delimited text each quote doubles
    // and the line is quoted, so Quoted holds 3 * Pairs + 2 characters.
    const qsizetype Pairs = 5000000;
    QString Line;
    QString Quoted;
    Line.reserve(2 * Pairs);
    Quoted.reserve(3 * Pairs + 2);
    Quoted += QLatin1Char('"');
    for (qsizetype I = 0; I < Pairs; ++I) {
        Line += QLatin1String("\"a");
        Quoted += QLatin1String("\"\"a");
    }
    Quoted += QLatin1Char('"');
    // The line comes second, after a plain "x", and with ";" as delimiter DelimitedText must quote
    // just as CommaText does.
    TStringList Two({QStringLiteral("x"), Line});
    Two.SetDelimiter(QLatin1Char(';'));
    for (const bool Comma : {true, false}) {
        const char *Name = Comma ? "CommaText" : "DelimitedText";
        QString Text;
        // PeakMemory::growth gives how far the peak memory rose during the call, negative where it
        // cannot be read.
        const qint64 Growth = PeakMemory::growth([&] { Text = Comma ? Two.CommaText() : Two.DelimitedText(); });
        EXPECT_TRUE(Text == QStringLiteral("x") + (Comma ? QLatin1Char(',') : QLatin1Char(';')) + Quoted) << Name;
        ASSERT_GE(Growth, 0) << "the peak memory cannot be read here";
        // A QString takes 2 bytes per character, so the bound is one and a half times the result's
        // own bytes: for the 15000004-character text, 45000012 bytes.
        EXPECT_LT(Growth, Text.size() * 2 * 3 / 2) << Name;
        TStringList Back;
        Back.SetDelimiter(QLatin1Char(';'));
        Comma ? Back.SetCommaText(Text) : Back.SetDelimitedText(Text);
        EXPECT_EQ(Back.Count(), 2) << Name;
        // Count is checked first so Back[1] is never read from a shorter list.
        EXPECT_TRUE(Back.Count() == 2 && Back[1] == Line) << Name;
    }

    // A million short lines put the cost in the number of items; each "a\"b" becomes the
    // 7-character item "a""b" in quotes.
    const QStringList Many(1000000, QStringLiteral("a\"b"));
    TStringList L(Many);
    const QString Text = L.CommaText();
    EXPECT_TRUE(Text == QStringList(Many.size(), QStringLiteral("\"a\"\"b\"")).join(QLatin1Char(',')));
    TStringList Back;
    Back.SetCommaText(Text);
    EXPECT_TRUE(lines(Back) == Many);
}

// A limit of 100 characters: texts of at most 100, lists costing at most 200 (a line costs its
// characters and TTextLimit::LineCost). A refused call builds nothing and changes nothing.
TEST(StringList, TextsWithinALimit)
{
    const TTextLimit Limit(100);
    const qsizetype Line = TTextLimit::LineCost;
    // Text adds CR LF per line, so 98 characters give 100 and pass while 99 give 101 and throw. 49
    // quotes double to 98 inside two enclosing quotes, 100 in all; a second, empty line adds only
    // a comma, making 101.
    const struct
    {
        QStringList Lines;
        qsizetype Text, CommaText; // lengths of the texts they give
    } Getters[] = {
        {{QString(98, QLatin1Char('x'))}, 100, 98},
        {{QString(99, QLatin1Char('x'))}, 101, 99},
        {{QString(50, QLatin1Char('x')), QString(49, QLatin1Char('x'))}, 103, 100},
        {{QString(50, QLatin1Char('x')), QString(50, QLatin1Char('x'))}, 104, 101},
        {{QString(49, QLatin1Char('"'))}, 51, 100},
        {{QString(49, QLatin1Char('"')), QString()}, 53, 101},
    };
    for (const auto &C : Getters) {
        const TStringList L(C.Lines);
        const std::string Case = std::to_string(C.Lines.size()) + " lines of " + std::to_string(C.Lines[0].size());
        // A refused getter throws std::bad_alloc rather than returning a cut text.
        if (C.Text <= 100)
            EXPECT_EQ(L.Text(Limit).size(), C.Text) << Case;
        else
            EXPECT_THROW(L.Text(Limit), std::bad_alloc) << Case;
        if (C.CommaText <= 100) {
            EXPECT_EQ(L.CommaText(Limit).size(), C.CommaText) << Case;
            EXPECT_EQ(L.DelimitedText(Limit).size(), C.CommaText) << Case;
        } else {
            EXPECT_THROW(L.CommaText(Limit), std::bad_alloc) << Case;
            EXPECT_THROW(L.DelimitedText(Limit), std::bad_alloc) << Case;
        }
        // Without a limit the same lists give the full lengths, so only the limit refused the long
        // ones.
        EXPECT_EQ(L.Text().size(), C.Text) << Case;
        EXPECT_EQ(L.CommaText().size(), C.CommaText) << Case;
    }

    using TSetter = void (TStringList::*)(const QString &, const TTextLimit &);
    // One line of 200 - LineCost characters fills the cost exactly and one more is refused; a
    // quoted item of 2 * (200 - LineCost) quotes reads as half that many, so it also just fits,
    // and two more quotes tip it over. Five breaks, or five ";"-separated items, are refused where
    // four pass.
    const struct
    {
        const char *Name;
        TSetter Set;
        QString Value;
        int Lines; // 0: refused
    } Setters[] = {
        {"Text", &TStringList::SetText, QString(4, QLatin1Char('\n')), 4},
        {"Text", &TStringList::SetText, QString(5, QLatin1Char('\n')), 0},
        {"Text", &TStringList::SetText, QString(200 - Line, QLatin1Char('x')), 1},
        {"Text", &TStringList::SetText, QString(200 - Line + 1, QLatin1Char('x')), 0},
        {"Text", &TStringList::SetText, QString(5000000, QLatin1Char('\r')), 0},
        {"CommaText", &TStringList::SetCommaText, QStringLiteral(",,,"), 4},
        {"CommaText", &TStringList::SetCommaText, QStringLiteral(",,,,"), 0},
        {"CommaText", &TStringList::SetCommaText, QLatin1Char('"') + QString(2 * (200 - Line), QLatin1Char('"')) + QLatin1Char('"'), 1},
        {"CommaText", &TStringList::SetCommaText, QLatin1Char('"') + QString(2 * (200 - Line) + 2, QLatin1Char('"')) + QLatin1Char('"'), 0},
        {"DelimitedText", &TStringList::SetDelimitedText, QStringLiteral(";;;"), 4},
        {"DelimitedText", &TStringList::SetDelimitedText, QStringLiteral("a;b;c;d;e"), 0},
    };
    // Each setter starts from the line "kept" so a refusal can be seen to change nothing and fire
    // no OnChange.
    for (const auto &C : Setters) {
        TStringList L({QStringLiteral("kept")});
        L.SetDelimiter(QLatin1Char(';'));
        int Changes = 0;
        L.OnChange = [&Changes](TStringList &) { ++Changes; };
        if (C.Lines > 0) {
            (L.*C.Set)(C.Value, Limit);
            EXPECT_EQ(L.Count(), C.Lines) << C.Name << " of " << C.Value.size();
        } else {
            EXPECT_THROW((L.*C.Set)(C.Value, Limit), std::bad_alloc) << C.Name << " of " << C.Value.size();
            EXPECT_EQ(lines(L), QStringList{QStringLiteral("kept")}) << C.Name;
            EXPECT_EQ(Changes, 0) << C.Name;
        }
    }
    // Without a limit (the program's own lists) every text is taken.
    TStringList L;
    // The five breaks refused under the limit give five lines here, and ",,,," gives five empty
    // items.
    L.SetText(QString(5, QLatin1Char('\n')));
    EXPECT_EQ(L.Count(), 5);
    L.SetCommaText(QStringLiteral(",,,,"));
    EXPECT_EQ(L.Count(), 5);
    EXPECT_EQ(TStringList({QString(99, QLatin1Char('x'))}).Text().size(), 101);
}

// Files within a limit of 1000 characters: the bytes are checked before they are read, the text
// and the lines before the list is built. A refused file leaves the list as it was.
TEST(StringList, FilesWithinALimit)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const TTextLimit Limit(1000);
    const QString Fits = Dir.filePath(QStringLiteral("fits.txt"));
    // Ten lines of 50 characters plus CR LF: 520 bytes, 500 characters.
    writeBytes(Fits, QByteArray(50, 'x').append("\r\n").repeated(10));
    const QString Wide = Dir.filePath(QStringLiteral("utf16.txt"));
    // 2002 bytes that decode to 1000 characters pass, so a file is not refused only for having
    // more bytes than the limit.
    writeBytes(Wide, QByteArray("\xFF\xFE", 2) + QByteArray("x\0", 2).repeated(1000));
    const QString Long = Dir.filePath(QStringLiteral("long.txt"));
    // 1001 characters, one over the limit.
    writeBytes(Long, QByteArray(1001, 'x'));
    const QString Breaks = Dir.filePath(QStringLiteral("breaks.txt"));
    // Only 50 characters, but 50 lines whose cost is over what the limit allows.
    writeBytes(Breaks, QByteArray(50, '\n'));
    // A gigabyte that takes no room on the disk: reading it would take the memory.
    const QString Huge = Dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile File(Huge);
        // resize makes a sparse file of 1073741824 bytes, which must be refused before it is read.
        ASSERT_TRUE(File.open(QIODevice::WriteOnly) && File.resize(qint64(1) << 30));
    }
    const struct
    {
        QString File;
        int Lines; // 0: refused
    } Cases[] = {{Fits, 10}, {Wide, 1}, {Long, 0}, {Breaks, 0}, {Huge, 0}};
    for (const auto &C : Cases) {
        TStringList L({QStringLiteral("kept")});
        // Loading Wide sets the list's encoding to TEncoding::Unicode(), and SetText then replaces
        // the lines but keeps it, so a refused load can be seen to leave both lines and encoding
        // as they were.
        L.LoadFromFile(Wide);
        L.SetText(QStringLiteral("kept"));
        if (C.Lines > 0) {
            L.LoadFromFile(C.File, Limit);
            EXPECT_EQ(L.Count(), C.Lines) << C.File.toStdString();
            continue;
        }
        const qint64 Growth = PeakMemory::growth(
            [&] { EXPECT_THROW(L.LoadFromFile(C.File, Limit), std::bad_alloc) << C.File.toStdString(); });
        EXPECT_EQ(lines(L), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(L.Encoding(), TEncoding::Unicode()) << "the encoding of the file read before";
        ASSERT_GE(Growth, 0) << "the peak memory cannot be read here";
        // 16 MB is far below the file's gigabyte, so the huge file was refused without being read
        // in.
        EXPECT_LT(Growth, 16 << 20) << C.File.toStdString();
    }
}

TEST(StringList, StrictDelimiterKeepsBlanks)
{
    TStringList L;
    L.SetDelimiter(QLatin1Char(';'));
    L.SetStrictDelimiter(true);
    // With StrictDelimiter only ";" splits: blanks stay in the items, and the apostrophes are
    // plain characters while QuoteChar is still '"'.
    L.SetDelimitedText(QStringLiteral(" a ; b;'c'"));
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral(" a "), QStringLiteral(" b"), QStringLiteral("'c'")}));
    L.SetQuoteChar(QLatin1Char('\''));
    // Now only items holding the quote char are enclosed in it, the inner ones doubled; items with
    // blanks stay bare.
    EXPECT_EQ(L.DelimitedText(), QStringLiteral(" a ; b;'''c'''"));
    // CommaText always uses "," and '"', whatever the list's own settings.
    EXPECT_EQ(L.CommaText(), QStringLiteral("\" a \",\" b\",'c'"));
}

TEST(StringList, NamesAndValues)
{
    TStringList L;
    // "noequals" has no "=", so its name and value are empty; "Host=a=b" splits at the first "=".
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
    // Five lines: PORT rewritten, New=x appended to make six, host deleted back to five.
    EXPECT_EQ(L.Count(), 5);

    // Case-sensitive names tell "PORT", "port" and "Port" apart, so "Port" now finds nothing.
    L.SetCaseSensitive(true);
    EXPECT_EQ(L.Values(QStringLiteral("port")), QStringLiteral("7"));
    EXPECT_EQ(L.Values(QStringLiteral("Port")), QString());
    EXPECT_EQ(L.Values(QStringLiteral("PORT")), QStringLiteral("1"));
}

TEST(StringList, SortedListFindsAndPlaces)
{
    TStringList L;
    // A sorted list places each added line in case-insensitive order, so "Apple" lands before
    // "banana".
    L.SetSorted(true);
    for (const char *S : {"pear", "Apple", "fig", "banana"})
        L.Add(QString::fromLatin1(S));
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("fig"),
                                     QStringLiteral("pear")}));
    int Index = -1;
    EXPECT_TRUE(L.Find(QStringLiteral("FIG"), Index));
    EXPECT_EQ(Index, 2);
    // A missed Find still sets Index, to where the line would go: "cherry" belongs before "fig",
    // at 2.
    EXPECT_FALSE(L.Find(QStringLiteral("cherry"), Index));
    EXPECT_EQ(Index, 2);
    EXPECT_EQ(L.IndexOf(QStringLiteral("PEAR")), 3);
    EXPECT_EQ(L.IndexOf(QStringLiteral("kiwi")), -1);
    // A sorted list's order sets every position, so Insert and SetStrings at a given index throw.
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

    // With dupError a duplicate throws and the two lines stay.
    L.SetDuplicates(dupError);
    try {
        L.Add(QStringLiteral("a"));
        FAIL() << "no exception";
    } catch (const EStringListError &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("String list does not allow duplicates"));
    }
    EXPECT_EQ(L.Count(), 2);

    L.SetDuplicates(dupAccept);
    // dupAccept adds the duplicate at index 0, beside the existing "a".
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
    // Letters still sort alphabetically, each lower case before its upper case; IndexOf then
    // matches exactly, finding "B" at 3.
    L.SetCaseSensitive(true);
    L.Sort();
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"),
                                     QStringLiteral("B")}));
    EXPECT_EQ(L.IndexOf(QStringLiteral("B")), 3);
}

TEST(StringList, IndexErrorsCarryTheIndex)
{
    TStringList L(QStringList{QStringLiteral("only")});
    // Each call passes one bad index, such as Exchange's second one, and the message must carry
    // that index.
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
            // what() gives the same message as bytes.
            EXPECT_STREQ(E.what(), qPrintable(E.Message()));
        }
    }
    // No failing call changed the list.
    EXPECT_EQ(L.Count(), 1);
}

TEST(StringList, ObjectsTravelWithTheirLines)
{
    TStringList L;
    L.AddObject(QStringLiteral("c"), 3);
    L.AddObject(QStringLiteral("a"), 1);
    L.AddObject(QStringLiteral("b"), 2);
    // Exchange gives a, c, b with "a" holding 1; Move(0, 2) takes "a" to the end and its object
    // goes with it.
    L.Exchange(0, 1);
    EXPECT_EQ(L.Objects(0).toInt(), 1);
    L.Move(0, 2);
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(L.Objects(2).toInt(), 1);
    // Sorting by text gives a, b, c, which lines up the objects as 1, 2, 3.
    L.Sort();
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(L.Objects(I).toInt(), I + 1);
    EXPECT_EQ(L.IndexOfObject(2), 1);
    // B's object minus A's orders by object descending: 3, 2, 1 gives c, b, a.
    L.CustomSort([](const TStringList &List, int A, int B) {
        return List.Objects(B).toInt() - List.Objects(A).toInt();
    });
    EXPECT_EQ(lines(L), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));

    // Assign copies lines and objects, yet changing an object of the copy leaves the original's 3.
    TStringList Copy;
    Copy.Assign(L);
    Copy.SetObjects(0, QStringLiteral("changed"));
    EXPECT_EQ(L.Objects(0).toInt(), 3);
    // Adding a list to itself doubles it, 3 to 6, rather than looping on the lines being added.
    Copy.AddStrings(Copy);
    EXPECT_EQ(Copy.Count(), 6);
}

TEST(StringList, MoveOnASortedListLosesNothing)
{
    TStringList L(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    L.SetSorted(true);
    // Move throws before the line is taken out, so both lines remain.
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
    // Nested BeginUpdate calls hold events until the outermost EndUpdate, which fires once for the
    // Add and the Delete together.
    L.BeginUpdate();
    L.Add(QStringLiteral("b"));
    L.BeginUpdate();
    L.Delete(0);
    L.EndUpdate();
    EXPECT_EQ(Changes, 2);
    L.EndUpdate();
    EXPECT_EQ(Changes, 3);
    // Replacing the whole text fires one event.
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
    // With no byte order mark the bytes are read as ANSI, a lone LF also breaks a line, and
    // Encoding() is nullptr.
    writeBytes(Ansi, QByteArray("caf\xE9\r\n\x80 5\nlast"));
    TStringList L;
    L.LoadFromFile(Ansi);
    EXPECT_EQ(lines(L),
              (QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("\u20AC 5"), QStringLiteral("last")}));
    EXPECT_EQ(L.Encoding(), nullptr);
    // Saving writes CR LF after every line, the last included, whatever breaks the file had.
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
    // A named encoding writes its mark first, so the file loads back with no hint.
    L.SaveToFile(Utf16, TEncoding::Unicode());
    EXPECT_EQ(readBytes(Utf16), QByteArray("\xFF\xFE\x2D\x4E\r\0\n\0", 8));
    TStringList Back;
    Back.LoadFromFile(Utf16);
    EXPECT_EQ(lines(Back), QStringList{QStringLiteral("\u4E2D")});

    // A missing file gives EFOpenError; a path in a missing folder gives EFCreateError.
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
    // The load must refuse both before reading, naming the file and the reason.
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
        // The save must be refused too, and stat then shows the path is still a FIFO, not replaced
        // by a regular file.
        L.SaveToFile(Fifo);
        ADD_FAILURE() << "wrote the FIFO";
    } catch (const EFCreateError &E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Cannot create file \"%1\". Not a regular file").arg(Fifo));
    }
    struct stat Info;
    ASSERT_EQ(::stat(QFile::encodeName(Fifo).constData(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}
