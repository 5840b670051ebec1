/*
 * Matches a whole name against a mask in one pass with two cursors. A mask ending in ".*" gets a
 * second try without that ending, for names that have no dot.
 */
#include "FileMask.h"

namespace {

bool sameLetter(QChar A, QChar B)
{
    // The direct comparison settles equal characters; case folding then makes letters match
    // without regard to case.
    return A == B || A.toCaseFolded() == B.toCaseFolded();
}

// Greedy matching that returns to the last "*" on a mismatch: linear in practice, never
// exponential.
bool matchesWildcards(QStringView Name, QStringView Mask)
{
    qsizetype N = 0;
    qsizetype M = 0;
    qsizetype StarMask = -1;
    qsizetype StarName = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && Mask.at(M) == QLatin1Char('*')) {
            StarMask = M++;
            StarName = N;
        } else if (M < Mask.size() && (Mask.at(M) == QLatin1Char('?') || sameLetter(Mask.at(M), Name.at(N)))) {
            ++M;
            ++N;
        } else if (StarMask >= 0) {
            // On a mismatch after a star, the star takes one more name character and matching
            // resumes after it: "*b" against "ab" backs up once, then matches.
            M = StarMask + 1;
            N = ++StarName;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match an empty rest, so "a*" matches "a".
    while (M < Mask.size() && Mask.at(M) == QLatin1Char('*'))
        ++M;
    return M == Mask.size();
}

} // namespace

bool MatchesFileMask(const QString &AName, const QString &AMask)
{
    if (AMask.isEmpty())
        return false;
    if (matchesWildcards(AName, AMask))
        return true;
    // For "a.*" against "a" the first try fails, and the second compares "a" with "a".
    return AMask.endsWith(QLatin1String(".*")) && !AName.contains(QLatin1Char('.'))
           && matchesWildcards(AName, QStringView(AMask).chopped(2));
}
