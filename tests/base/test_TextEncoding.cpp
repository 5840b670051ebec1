/*
 * Checks TEncoding: GetEncoding by code page number or by name, GetBytes and GetString round trips
 * in which characters a code page lacks turn into "?", and DecodeText, which chooses an encoding
 * from a byte order mark, else ANSI, and reports its choice through a pointer.
 */
#include "base/TextEncoding.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(TextEncoding, CodePagesRoundTrip)
{
    const QString Text = QStringLiteral("A\u00E9\u20AC\u4E2D");
    const struct
    {
        int CodePage;
        QByteArray Bytes;
        QString Back; // characters the code page lacks become "?"
    } Cases[] = {
        {65001, QByteArray("A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD"), Text},
        {1200, QByteArray("A\0\xE9\0\xAC\x20\x2D\x4E", 8), Text},
        {1201, QByteArray("\0A\0\xE9\x20\xAC\x4E\x2D", 8), Text},
        {1252, QByteArray("A\xE9\x80?"), QStringLiteral("A\u00E9\u20AC?")},
        {28591, QByteArray("A\xE9??"), QStringLiteral("A\u00E9??")},
        {20127, QByteArray("A???"), QStringLiteral("A???")},
        {1251, QByteArray("A?\x88?"), QStringLiteral("A?\u20AC?")},
        {850, QByteArray("A\x82??"), QStringLiteral("A\u00E9??")},
    };
    // Every code page encodes the same four-character text, so the cases show which characters
    // each one lacks; decoding those bytes gives each "?" back as "?".
    for (const auto &C : Cases) {
        const TEncoding *E = TEncoding::GetEncoding(C.CodePage);
        ASSERT_NE(E, nullptr) << C.CodePage;
        EXPECT_EQ(E->CodePage(), C.CodePage);
        EXPECT_EQ(E->GetBytes(Text), C.Bytes) << C.CodePage;
        EXPECT_EQ(E->GetString(C.Bytes), C.Back) << C.CodePage;
    }
    // GetEncoding returns nullptr for 932 and for an unknown name, so its result must be checked
    // before use.
    EXPECT_EQ(TEncoding::GetEncoding(932), nullptr); // not a single-byte code page
    EXPECT_EQ(TEncoding::GetEncoding(QStringLiteral("Windows-1251")), TEncoding::GetEncoding(1251));
    EXPECT_FALSE(TEncoding::IsValidCodePage(0));
    EXPECT_EQ(TEncoding::GetEncoding(QStringLiteral("UTF-8")), TEncoding::UTF8());
    EXPECT_EQ(TEncoding::GetEncoding(QStringLiteral("klingon")), nullptr);
}

TEST(TextEncoding, ByteOrderMarksDecideElseAnsi)
{
    const struct
    {
        QByteArray Bytes;
        TEncoding *Found;
        QString Text;
    } Cases[] = {
        {QByteArray("\xEF\xBB\xBFx\xC3\xA9"), TEncoding::UTF8(), QStringLiteral("x\u00E9")},
        {QByteArray("\xFF\xFEx\0", 4), TEncoding::Unicode(), QStringLiteral("x")},
        {QByteArray("\xFE\xFF\0x", 4), TEncoding::BigEndianUnicode(), QStringLiteral("x")},
        {QByteArray("x\xC3\xA9"), nullptr, QStringLiteral("x\u00C3\u00A9")},
        {QByteArray(), nullptr, QString()},
    };
    for (const auto &C : Cases) {
        // Found starts as ANSI() so the test sees DecodeText overwrite it, with nullptr when there
        // is no mark; bytes without a mark decode one character per byte, even where they would
        // form a multi-byte sequence.
        TEncoding *Found = TEncoding::ANSI();
        EXPECT_EQ(TEncoding::DecodeText(C.Bytes, &Found), C.Text);
        EXPECT_EQ(Found, C.Found);
    }
    EXPECT_EQ(TEncoding::UTF8()->GetPreamble(), QByteArray("\xEF\xBB\xBF"));
    EXPECT_TRUE(TEncoding::ANSI()->GetPreamble().isEmpty());
}
