/*
 * Checks how GetLangText finds a text by number and decorates it. With no table the text is the
 * number in brackets. With a table set by SetLangTable, the "id=text" entries are used, falling
 * back to the bracketed number. TearDown resets the table after each test, so the built-in English
 * table applies unless a test replaces it.
 */
#include "base/StringList.h"
#include "gui/LangLib.h"

#include <gtest/gtest.h>

namespace {

class LangLibTest : public ::testing::Test
{
protected:
    void TearDown() override { ResetLangTable(); }
};

struct TLangCase
{
    int ID;
    TTextOptions Options;
    const char *Expected;
};

TEST_F(LangLibTest, WithoutTableGivesBracketedIdDecoratedInOrder)
{
    ClearLangTable();
    // Decorations nest in a fixed order from inside out: parentheses, ellipsis, blank, angle
    // brackets, colon. With all five, 7 becomes "<([7])... >: ".
    const TLangCase Cases[] = {
        {38, 0, "[38]"},
        {38, toParentheses | toColon, "([38]): "},
        {38, toParentheses | toEllipsis, "([38])..."},
        {5, toEllipsis | toBlank | toAngleBrackets, "<[5]... >"},
        {-1, toBlank, "[-1] "},
        {7, toParentheses | toEllipsis | toBlank | toAngleBrackets | toColon, "<([7])... >: "},
    };
    for (const TLangCase &Case : Cases)
        EXPECT_EQ(GetLangText(Case.ID, Case.Options), QString::fromUtf8(Case.Expected)) << Case.ID;
}

TEST_F(LangLibTest, TableTextsAndFallbacks)
{
    // An empty text counts as missing and gives "[43]". The entry is split at its first "=", so
    // "Ignorieren=mehr" is kept whole.
    TStringList Table(QStringList{"41=Ja", "43=", "44=Ignorieren=mehr"});
    SetLangTable(Table);
    EXPECT_EQ(GetLangText(41), "Ja");
    EXPECT_EQ(GetLangText(42), "[42]");
    EXPECT_EQ(GetLangText(43), "[43]");
    EXPECT_EQ(GetLangText(44), "Ignorieren=mehr");
    EXPECT_EQ(GetLangText(41, toParentheses), "(Ja)");
}

TEST_F(LangLibTest, BuiltInEnglishTableNamesTheMessageBoxButtons)
{
    // These come from the built-in table that TearDown's reset restores. Id 40 has no entry there
    // and falls back to "[40]".
    const std::pair<int, const char *> Captions[] = {
        {6, "Close"}, {38, "OK"}, {39, "Cancel"}, {41, "Yes"}, {42, "No"}, {43, "Retry"},
        {44, "Ignore"}, {45, "Yes to all"}, {46, "No to all"}, {167, "All"},
    };
    for (const auto &[ID, Caption] : Captions)
        EXPECT_EQ(GetLangText(ID), QString::fromUtf8(Caption)) << ID;
    EXPECT_EQ(GetLangText(40), "[40]");
}

} // namespace
