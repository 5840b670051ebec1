/*
 * Checks the helper functions and types of the engine library. These are message creation and
 * clearing, whole-second differences between day-count times with half-to-even rounding,
 * error-code names, two text-to-boolean rules, and the writing and reading of a progress
 * configuration as key=value text. The tests that read configurations start from defaults() and
 * show which fields a text changes and which it keeps. FileVersionStr is checked against the test
 * program's own version and against paths without one.
 */
#include "engine/VTLib.h"

#include "base/Exceptions.h"
#include "base/OrvLib.h"

#include "MorvoVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Times are counts of days, so one second is 1/86400 of a day; 1.5 * Second is one and a half
// seconds.
constexpr double Second = 1.0 / 86400;

TVTProgressConfig defaults()
{
    // Field order: CycleTime, DefaultColor, Style, WarningColor, WarningTime.
    return TVTProgressConfig{120, 0x0047AD70, psLastLogEntry, 0x0000FFFF, 100};
}

} // namespace

TEST(VTLib, MessageCreateAndClear)
{
    TVTMessage Blank;
    // A default message has id 0, while Clear sets the id to -1 (see below), so a cleared message
    // differs from a fresh one.
    EXPECT_EQ(Blank.ID, 0);
    EXPECT_EQ(Blank.LastIn, 0);
    TVTMessage M = TVTMessage::Create(7, QStringLiteral("abc"));
    EXPECT_EQ(M.ID, 7);
    EXPECT_EQ(M.LastIn, 0);
    EXPECT_EQ(M.Text, QStringLiteral("abc"));
    M.LastIn = 45000.5;
    M.Clear();
    EXPECT_EQ(M.ID, -1);
    EXPECT_EQ(M.LastIn, 0);
    EXPECT_TRUE(M.Text.isEmpty());

    // The size 3 is given explicitly so that the embedded NUL byte and the byte after it stay in
    // the text.
    TVTAnsiMessage A = TVTAnsiMessage::Create(3, QByteArray("\x80\0x", 3));
    EXPECT_EQ(A.ID, 3);
    EXPECT_EQ(A.Text.size(), 3);
    A.Clear();
    EXPECT_EQ(A.ID, -1);
    EXPECT_TRUE(A.Text.isEmpty());
}

TEST(VTLib, SecondsDiffRoundsHalvesToEven)
{
    const double Base = 46000.25; // a real date: the day count must not disturb the rounding
    const struct
    {
        double From;
        double To;
        qint64 Seconds;
    } Cases[] = {
        {0, 1.5 * Second, 2},           {0, 2.5 * Second, 2},    {0, 3.5 * Second, 4},
        {2.5 * Second, 0, -2},          {1.5 * Second, 0, -2},   {0, 0.4 * Second, 0},
        {Base, Base + 60 * Second, 60}, {Base, Base + 1, 86400}, {Base + 1, Base, -86400},
        {0, 40000, 40000ll * 86400},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(SecondsDiff(C.From, C.To), C.Seconds) << C.From << " -> " << C.To;
}

TEST(VTLib, ErrorCodeNames)
{
    const char *Names[] = {"ecNone",       "ecGeneral", "ecSend",     "ecReceive",   "ecConnect",
                           "ecDisconnect", "ecAccept",  "ecInternal", "ecProcessMsg"};
    // Names is indexed by the enum value, so it must list every code from 0 to ecProcessMsg in
    // declaration order.
    for (int I = 0; I <= ecProcessMsg; ++I)
        EXPECT_EQ(ErrorCodeToText(TVTErrorCode(I)), QString::fromLatin1(Names[I]));
    // Both enums are one byte wide.
    EXPECT_EQ(sizeof(TVTErrorCode), 1u);
    EXPECT_EQ(sizeof(TVTProgressStyle), 1u);
}

TEST(VTLib, TextToBoolWantsYesOrAPositiveInteger)
{
    const struct
    {
        const char *Text;
        bool Result;
        // TextToBool trims the text and accepts "yes" in any case, or an integer above 0; "$" and
        // "0x" hex forms count. "2147483648" does not fit a 32-bit int and is false for both
        // rules. "$FFFFFFFF" gets the same answers as -1.
        bool ParamStr; // the base library's Yes/No rule: any integer but 0 is true
    } Cases[] = {
        {" yes ", true, true},      {"Yes", true, true},
        {"\tYES\r\n", true, true},  {"1", true, true},
        {"42", true, true},         {"$10", true, true},
        {"0x1", true, true},        {"yes please", false, false},
        {"no", false, false},       {"0", false, false},
        {"-3", false, true},        {"-1", false, true},
        {"true", false, false},     {"on", false, false},
        {"", false, false},         {"2147483648", false, false},
        {"$FFFFFFFF", false, true},
    };
    for (const auto &C : Cases) {
        EXPECT_EQ(TextToBool(QString::fromLatin1(C.Text)), C.Result) << '"' << C.Text << '"';
        EXPECT_EQ(ParamStrToBool(QString::fromLatin1(C.Text)), C.ParamStr) << '"' << C.Text << '"';
    }
}

TEST(VTLib, ProgressConfigText)
{
    // Keys come out in alphabetical order, separated by CRLF with none after the last. Colours are
    // written as "$" followed by eight upper-case hex digits.
    EXPECT_EQ(ProgressConfigToText(defaults()),
              QStringLiteral("ActiveProgressStyle=1\r\nCycleTime=120\r\nDefaultColor=$0047AD70\r\n"
                             "WarningColor=$0000FFFF\r\nWarningTime=100"));
    TVTProgressConfig C = defaults();
    C.DefaultColor = 255;
    C.WarningColor = 0xFFFFFFFF;
    C.Style = psCountDown;
    // A negative cycle time has to survive the round trip unchanged.
    C.CycleTime = -5;
    const QString Text = ProgressConfigToText(C);
    EXPECT_TRUE(Text.contains(QStringLiteral("DefaultColor=$000000FF\r\n")));
    EXPECT_TRUE(Text.contains(QStringLiteral("WarningColor=$FFFFFFFF\r\n")));
    // Back starts zeroed, so the equality proves that every field, the style included, was read
    // back from Text.
    TVTProgressConfig Back{};
    TextToProgressConfig(Back, Text);
    EXPECT_EQ(Back, C);
}

TEST(VTLib, TextToProgressConfigKeepsWhatIsMissing)
{
    const struct
    {
        const char *Text;
        TVTProgressConfig Expected;
    } Cases[] = {
        {"", {120, 0x0047AD70, psNone, 0x0000FFFF, 100}},
        {"cycletime=30", {30, 0x0047AD70, psNone, 0x0000FFFF, 100}},
        {"CycleTime = 30\nActiveProgressStyle=2", {120, 0x0047AD70, psCountDown, 0x0000FFFF, 100}},
        {"WarningTime=5\r\nWarningTime=9", {120, 0x0047AD70, psNone, 0x0000FFFF, 5}},
        {";WarningTime=5\rDefaultColor=$00FF0000\rWarningColor=junk",
         {120, 0x00FF0000, psNone, 0x0000FFFF, 100}},
        {"ActiveProgressStyle=7", {120, 0x0047AD70, psNone, 0x0000FFFF, 100}},
        {"ActiveProgressStyle= 1", {120, 0x0047AD70, psLastLogEntry, 0x0000FFFF, 100}},
        {"ActiveProgressStyle=1 ", {120, 0x0047AD70, psNone, 0x0000FFFF, 100}},
        {"CycleTime=0x10\nWarningTime=-1", {16, 0x0047AD70, psNone, 0x0000FFFF, -1}},
    };
    for (const auto &C : Cases) {
        // Every case starts from defaults(), whose style is psLastLogEntry, so psNone in Expected
        // shows that the style was reset.
        TVTProgressConfig Config = defaults();
        TextToProgressConfig(Config, QString::fromLatin1(C.Text));
        EXPECT_EQ(Config, C.Expected) << C.Text;
    }
}

TEST(VTLib, FileVersionStr)
{
    const QString Own = QCoreApplication::applicationFilePath();
    // The test program carries the version from the included version header. With the second
    // argument true, a fourth part ".0" is appended.
    EXPECT_EQ(FileVersionStr(Own), QStringLiteral(MORVO_VERSION_TEXT));
    EXPECT_EQ(FileVersionStr(Own, true), QStringLiteral(MORVO_VERSION_TEXT ".0"));
    // An empty path and a missing file both give an empty string instead of raising.
    EXPECT_EQ(FileVersionStr(QString()), QString());
    EXPECT_EQ(FileVersionStr(QStringLiteral("/no/such/program")), QString());
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // An empty file: it exists, but it holds no version information.
    QFile Other(Dir.filePath(QStringLiteral("tool")));
    ASSERT_TRUE(Other.open(QIODevice::WriteOnly));
    Other.close();
    // A file without version information cannot be told from a broken one: it raises.
    EXPECT_THROW(FileVersionStr(Other.fileName(), true), EOSError);
}
