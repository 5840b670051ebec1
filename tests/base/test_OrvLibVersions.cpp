/*
 * Tests the product version helpers and the colour helpers of OrvLib. The version tests encode,
 * print and parse four-part versions, and read the version of the running test binary and of other
 * files. The colour tests cover brightness, the choice of black or white text, system colours
 * resolved through a replaceable resolver that is shared state and reset at the end, conversion to
 * alpha colours, brightness changes clamped to the channels, and the values of the named colours.
 */
#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "support/QtPrinters.h"

#include "MorvoVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Found by argument-dependent lookup, so it lives beside TProductVersion.
void PrintTo(const TProductVersion &V, std::ostream *Os)
{
    *Os << V.Major << '.' << V.Minor << '.' << V.Release << '.' << V.Build;
}

TEST(Versions, TextBothWays)
{
    // Without the second argument the fourth part is left out.
    EXPECT_EQ(ProdVersionToStr(EncodeProdVersion(1, 26, 0, 0)), QStringLiteral("1.26.0"));
    EXPECT_EQ(ProdVersionToStr(EncodeProdVersion(1, 26, 0, 0), true), QStringLiteral("1.26.0.0"));
    EXPECT_EQ(ProdVersionToStr(EncodeProdVersion(4294967295u, 0, 1, 4294967295u), true),
              QStringLiteral("4294967295.0.1.4294967295"));
    const struct
    {
        const char *Text;
        TProductVersion Version;
    } Cases[] = {
        {"1.26.0.0", {1, 26, 0, 0}}, {"10.2.x.7", {10, 2, 0, 7}},
        {"1.2.3", {1, 2, 3, 0}},     {"5", {5, 0, 0, 0}},
        {"", {0, 0, 0, 0}},          {"$A.0x10.3.4", {10, 16, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 0}}, {"-1.2.3.4", {4294967295u, 2, 3, 4}},
    };
    // Parts that are not numbers read as 0, "$" and "0x" mark hex, "-1" wraps to 4294967295, and a
    // fifth part also clears the build.
    for (const auto &C : Cases)
        EXPECT_EQ(StrToProdVersion(QString::fromLatin1(C.Text)), C.Version) << C.Text;
    const TProductVersion V = EncodeProdVersion(7, 8, 9, 10);
    EXPECT_EQ(StrToProdVersion(ProdVersionToStr(V, true)), V);
}

TEST(Versions, OwnExecutableHasTheBuildVersionOtherFilesRaise)
{
    // The test binary carries the build's version with 0 as its build number.
    EXPECT_EQ(GetAppVersion(QCoreApplication::applicationFilePath()),
              EncodeProdVersion(MORVO_VERSION_MAJOR, MORVO_VERSION_MINOR, MORVO_VERSION_RELEASE, 0));
    // Scripts may write the path with "\\" as every file routine takes it.
    EXPECT_EQ(GetAppVersion(QCoreApplication::applicationFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'))),
              EncodeProdVersion(MORVO_VERSION_MAJOR, MORVO_VERSION_MINOR, MORVO_VERSION_RELEASE, 0));
    // An empty name, a missing file and a folder give the zero version, while an existing file
    // without a version raises EOSError.
    EXPECT_EQ(GetAppVersion(QString()), TProductVersion{});
    EXPECT_EQ(GetAppVersion(QStringLiteral("/no/such/file.exe")), TProductVersion{});
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QFile Other(Dir.filePath(QStringLiteral("other.exe")));
    ASSERT_TRUE(Other.open(QIODevice::WriteOnly));
    Other.close();
    EXPECT_THROW(GetAppVersion(Other.fileName()), EOSError);
    EXPECT_EQ(GetAppVersion(Dir.path()), TProductVersion{});
}

TEST(Colours, BrightnessAndTextColour)
{
    // A grey of 127 in every channel gives 127, so the three weights add up to one.
    EXPECT_FLOAT_EQ(RGBBrightness(0), 0);
    EXPECT_NEAR(RGBBrightness(0xFFFFFF), 255, 0.001);
    EXPECT_FLOAT_EQ(RGBBrightness(0x7F7F7F), 127);
    EXPECT_NEAR(RGBBrightness(0x0000FF), std::sqrt(0.241 * 255 * 255), 0.001); // red is the low byte
    EXPECT_FLOAT_EQ(RGBBrightness(0xFF000000), 0); // system colours are not resolved here
    const struct
    {
        TColor Background;
        TColor Text;
    } Cases[] = {
        {0x7F7F7F, 0xFFFFFF},
        {0x808080, 0x000000},
        {0x000000, 0xFFFFFF},
        {0xFFFFFF, 0x000000},
        {clOrvCtrlBackground, 0xFFFFFF},
        {clCLViolated, 0x000000},
        {0xFF000005, 0x000000}, // system colour 5 (window background): white by default
        {0xFF000008, 0xFFFFFF}, // system colour 8 (window text): black by default
    };
    for (const auto &C : Cases)
        EXPECT_EQ(BackgroundToTextColor(C.Background), C.Text) << std::hex << C.Background;
}

TEST(Colours, SystemColourResolverIsAsked)
{
    // The resolver is global state and is reset with nullptr at the end, after which colour 5 is
    // white again.
    SetSysColorResolver([](int Index) { return Index == 5 ? TColor(0x202020) : TColor(0xFFFFFF); });
    EXPECT_EQ(ColorToRGB(0xFF000005), TColor(0x202020));
    EXPECT_EQ(BackgroundToTextColor(0xFF000005), TColor(0xFFFFFF));
    EXPECT_EQ(ColorToRGB(0x123456), TColor(0x123456));
    SetSysColorResolver(nullptr);
    EXPECT_EQ(ColorToRGB(0xFF000005), TColor(0xFFFFFF));
}

TEST(Colours, AlphaColourSwapsRedAndBlue)
{
    // The low and third bytes swap, and the high byte is kept: 0 stays 0 and 0xFF stays 0xFF.
    EXPECT_EQ(ColorToAlphaColor(0x030201), TAlphaColor(0x00010203));
    EXPECT_EQ(ColorToAlphaColor(0xFF030201), TAlphaColor(0xFF010203));
    EXPECT_EQ(ColorToAlphaColor(0x00FF00), TAlphaColor(0x0000FF00));
}

TEST(Colours, BrightnessChangesStayInsideTheChannels)
{
    const TColor Colours[] = {0,        0xFFFFFF, 0x0000FF, 0x00F000, clOrvSelected, clOrvCorpRed,
                              0x7F7F7F, 0x123456};
    const float Amounts[] = {-5.0f, -1.0f, -0.3f, 0.0f, 0.3f, 1.0f, 5.0f};
    for (const TColor C : Colours) {
        for (const float A : Amounts) {
            // For every colour and amount, including out-of-range ones, the high byte stays zero.
            EXPECT_EQ(IncreaseBrightness(C, A) >> 24, 0u) << std::hex << C << " " << A;
            EXPECT_EQ(SetBrightness(C, A) >> 24, 0u) << std::hex << C << " " << A;
        }
        // Large amounts clamp: an increase of 2 always gives white, and lightness −1 or 7 gives
        // black or white.
        EXPECT_EQ(IncreaseBrightness(C, 2.0f), TColor(0xFFFFFF)) << std::hex << C;
        EXPECT_EQ(SetBrightness(C, -1.0f), TColor(0)) << std::hex << C;
        EXPECT_EQ(SetBrightness(C, 7.0f), TColor(0xFFFFFF)) << std::hex << C;
    }
    EXPECT_EQ(IncreaseBrightness(0x123456, 0), TColor(0x123456));
    EXPECT_EQ(SetBrightness(0x0000FF, 0.5f), TColor(0x0000FF)); // pure red at lightness 0.5
    EXPECT_EQ(SetBrightness(0x0000FF, 0.25f), TColor(0x000080)); // 127.5 rounds to even 128
    // Matches adding 0.1 to the lightness: 128 + 0.1 × 255 = 153.5, rounded to even 154.
    EXPECT_EQ(IncreaseBrightness(0x808080, 0.1f), TColor(0x9A9A9A));
}

TEST(Colours, NamedColours)
{
    // The named colours are pinned as numbers, so a change to any of them fails here.
    EXPECT_EQ(clOK, 61440u);
    EXPECT_EQ(clCLViolated, 61680u);
    EXPECT_EQ(clSLViolated, 240u);
    EXPECT_EQ(clRLViolated, 15728880u);
    EXPECT_EQ(clOrvCtrlBackground, 3881787u);
    EXPECT_EQ(clOrvSelected, 10321243u);
    EXPECT_EQ(clOrvCorpRed, 1775023u);
    EXPECT_EQ(clOrvOrange, 28912u);
}
