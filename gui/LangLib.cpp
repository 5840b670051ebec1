/*
 * Keeps one process-wide text table looked up by numeric ID, starting as a small English table.
 * SetLangTable replaces it with a copy, ResetLangTable restores the English one, and
 * ClearLangTable removes it.
 */
#include "LangLib.h"

#include "base/StringList.h"

#include <memory>

namespace {

TStringList EnglishTable()
{
    return TStringList(QStringList{
        QStringLiteral("6=Close"),
        QStringLiteral("38=OK"),
        QStringLiteral("39=Cancel"),
        QStringLiteral("41=Yes"),
        QStringLiteral("42=No"),
        QStringLiteral("43=Retry"),
        QStringLiteral("44=Ignore"),
        QStringLiteral("45=Yes to all"),
        QStringLiteral("46=No to all"),
        QStringLiteral("167=All"),
    });
}

std::unique_ptr<TStringList> &LangTable()
{
    static std::unique_ptr<TStringList> Table = std::make_unique<TStringList>(EnglishTable());
    return Table;
}

} // namespace

void SetLangTable(const TStringList &Table)
{
    LangTable() = std::make_unique<TStringList>(Table);
}

void ClearLangTable()
{
    LangTable().reset();
}

void ResetLangTable()
{
    LangTable() = std::make_unique<TStringList>(EnglishTable());
}

QString GetLangText(int ID, TTextOptions Options)
{
    QString Text;
    if (const auto &Table = LangTable())
        Text = Table->Values(QString::number(ID));
    // A missing table or an empty value gives the ID in brackets; for example, 999 becomes
    // '[999]'.
    if (Text.isEmpty())
        Text = QLatin1Char('[') + QString::number(ID) + QLatin1Char(']');

    // Options apply in this order, so toParentheses with toEllipsis gives '(OK)...', and
    // toAngleBrackets wraps what came before it: '<OK >' with toBlank.
    if (Options & toParentheses)
        Text = QLatin1Char('(') + Text + QLatin1Char(')');
    if (Options & toEllipsis)
        Text += QLatin1String("...");
    if (Options & toBlank)
        Text += QLatin1Char(' ');
    if (Options & toAngleBrackets)
        Text = QLatin1Char('<') + Text + QLatin1Char('>');
    if (Options & toColon)
        Text += QLatin1String(": ");
    return Text;
}
