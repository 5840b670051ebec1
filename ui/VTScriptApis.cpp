/*
 * Answers the script editor's completion and call-tip requests straight from a fixed table of two
 * routine names and their hints. Completion offers every name that the word being typed begins
 * with. Call tips need an exact match on the word before the bracket. Both ignore case.
 */
#include "ui/VTScriptApis.h"

namespace {

struct TApiEntry
{
    QLatin1StringView Name;
    QLatin1StringView Hint;
};

constexpr TApiEntry Entries[] = {
    {QLatin1StringView("ShowMessage"), QLatin1StringView("ShowMessage(const Msg: string);")},
    {QLatin1StringView("MessageDlg"),
     QLatin1StringView("MessageDlg(const Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; "
                       "HelpCtx: Longint): Integer);")},
};

} // namespace

TVTScriptApis::TVTScriptApis(QsciLexer *ALexer) : QsciAbstractAPIs(ALexer)
{
}

void TVTScriptApis::updateAutoCompletionList(const QStringList &AContext, QStringList &AList)
{
    // An empty context gives an empty prefix, and every name starts with that, so both names are
    // offered.
    const QString Partial = AContext.isEmpty() ? QString() : AContext.last();
    for (const TApiEntry &Entry : Entries)
        if (QString(Entry.Name).startsWith(Partial, Qt::CaseInsensitive))
            AList << QString(Entry.Name);
}

QStringList TVTScriptApis::callTips(const QStringList &AContext, int ACommas, QsciScintilla::CallTipsStyle AStyle,
                                    QList<int> &AShifts)
{
    Q_UNUSED(ACommas);
    Q_UNUSED(AStyle);
    Q_UNUSED(AShifts);
    // The last word of the context is the empty one after the opening bracket.
    const QString Routine = AContext.size() >= 2 ? AContext.at(AContext.size() - 2) : QString();
    // For the context "MessageDlg", "" the routine is "MessageDlg", and its one hint is returned.
    for (const TApiEntry &Entry : Entries)
        if (QString(Entry.Name).compare(Routine, Qt::CaseInsensitive) == 0)
            return {QString(Entry.Hint)};
    // An unknown routine, or a context of fewer than two words, gets no tip.
    return {};
}
