#pragma once

#include <Qsci/qsciabstractapis.h>

// The script editor's completion words "ShowMessage" and "MessageDlg" and their parameter hints.
// Answered at once: QsciAPIs prepares its lists on a worker thread that may outlive an editor
// closed right after opening.
class TVTScriptApis : public QsciAbstractAPIs
{
    Q_OBJECT

public:
    explicit TVTScriptApis(QsciLexer *ALexer);

    void updateAutoCompletionList(const QStringList &AContext, QStringList &AList) override;
    QStringList callTips(const QStringList &AContext, int ACommas, QsciScintilla::CallTipsStyle AStyle,
                         QList<int> &AShifts) override;
};
