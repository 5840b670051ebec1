/*
 * Checks the file-name helpers. MatchesFileMask runs against a table of wildcard cases, one gtest
 * case each. LocalFileName, ExtractFileName and ExtractFilePath get paths that mix "/" and "\".
 */
#include "engine/interfaces/VTFileNames.h"
#include "script/libs/SysUtilsFiles.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace VTFileNames;
using rtl::ExtractFileName;
using rtl::ExtractFilePath;

namespace {

struct MaskCase
{
    const char *Name;
    const char *Mask;
    bool Matches;
};

// gtest uses this to print a case as name ~ mask in test names and failure output.
void PrintTo(const MaskCase &C, std::ostream *Os)
{
    *Os << '"' << C.Name << "\" ~ \"" << C.Mask << '"';
}

class FileMaskTest : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P(FileMaskTest, FollowsTheWindowsWildcardRules)
{
    const MaskCase &C = GetParam();
    EXPECT_EQ(MatchesFileMask(QString::fromUtf8(C.Name), QString::fromUtf8(C.Mask)), C.Matches)
        << C.Name << " / " << C.Mask;
}

// "*.*" matches names with no dot or several dots. Case is ignored, non-ASCII letters included.
// "?" is exactly one character, so ".txt" fails "?.txt". "data.*" and "dat?.*" match a bare
// "data". An empty mask matches nothing, while "*" matches even an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileMaskTest,
    ::testing::Values(MaskCase{"order.txt", "*.*", true}, MaskCase{"README", "*.*", true},
                      MaskCase{".hidden", "*.*", true}, MaskCase{"a.b.c", "*.*", true},
                      MaskCase{"ORDER.TXT", "*.txt", true},
                      MaskCase{"ÄRGER.txt", "ärger.*", true}, MaskCase{"order.txt", "*.csv", false},
                      MaskCase{"order.txt.bak", "*.txt", false}, MaskCase{"a.txt", "?.txt", true},
                      MaskCase{"ab.txt", "?.txt", false}, MaskCase{".txt", "?.txt", false},
                      MaskCase{"data", "data.*", true}, MaskCase{"data", "dat?.*", true},
                      MaskCase{"data1.csv", "data*.csv", true}, MaskCase{"data.csv", "data*.csv", true},
                      MaskCase{"order.txt", "order.txt", true}, MaskCase{"order.txt", "", false},
                      MaskCase{"abcabcabd", "*abc*abd", true}, MaskCase{"aaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
                      MaskCase{"x", "*", true}, MaskCase{"x", "**", true}, MaskCase{"", "*", true}));

TEST(FileNamesTest, PathsAcceptBothDelimiters)
{
    // LocalFileName turns every backslash into a slash, the leading pair too. ExtractFileName cuts
    // at the last delimiter of either kind. ExtractFilePath keeps the delimiters as written,
    // including the final one, and gives an empty string for a bare name.
    EXPECT_EQ(LocalFileName(QStringLiteral("\\\\host\\share\\in/a.txt")), QStringLiteral("//host/share/in/a.txt"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/in\\sub/a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("/in/sub\\a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(ExtractFileName(QStringLiteral("a.txt")), QStringLiteral("a.txt"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("/out\\sub/x.csv")), QStringLiteral("/out\\sub/"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("C:\\out\\x.csv")), QStringLiteral("C:\\out\\"));
    EXPECT_EQ(ExtractFilePath(QStringLiteral("x.csv")), QString());
}

} // namespace
