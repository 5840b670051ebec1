#pragma once

#include <QString>
#include <QWidget>

class QsciScintilla;
class QToolButton;
class QTreeWidget;
class TVTDataFlow;
class TVTScriptFindDlg;

// The script area of the configuration editor: the Pascal source editor of the current task's
// script with a routine outline beside it, find and replace, and the syntax check, which
// compiles the script with a temporary task of the chosen category and type and shows the
// first compile error with its row and column.
//
// SetScriptText shows a text without signalling; every edit of the user sends ScriptChanged,
// and the editor getting the focus sends Entered.
class TVTScriptEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TVTScriptEditor(QWidget *Parent = nullptr);

    QWidget *PnlScriptTools() const { return FPnlScriptTools; }
    QToolButton *SyntaxBtn() const { return FSyntaxBtn; }
    QToolButton *ScriptHelpBtn() const { return FScriptHelpBtn; }
    QTreeWidget *SourceExplorer() const { return FSourceExplorer; }
    QsciScintilla *ScriptMemo() const { return FScriptMemo; }
    TVTScriptFindDlg *ScriptFindDlg() const { return FScriptFindDlg; }
    TVTScriptFindDlg *ScriptReplaceDlg() const { return FScriptReplaceDlg; }

    QString ScriptText() const;
    // The flow whose tasks the syntax check's temporary task belongs to (the running one, if any).
    void SetDataFlow(TVTDataFlow *AFlow) { FDataFlow = AFlow; }
    void SetScriptText(const QString &AText);

    // Compiles the editor's text with a temporary task (CreateTask) of ACategory and AType with
    // AParamText: "InitScript" runs as when a flow loads; "Compiled." is shown when the script
    // compiled, the error position otherwise. A run-time error of "InitScript" and a missing
    // script library leave the call as exceptions.
    void SyntaxCheck(int ACategory, int AType, const QString &AParamText);
    // Shows the names of the classes that the script engine of such a task knows.
    void ShowClassList(int ACategory, int AType, const QString &AParamText);
    // The compile-error handler of the syntax check: puts the caret on the error and shows
    // the message with its position; the compile then ends silently.
    void ScriptCompileError(QString &Msg, int Row, int Col, bool &ShowException);

    void ScriptMemoFind();
    void ScriptMemoReplace();

signals:
    void ScriptChanged();
    void Entered();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetUpMemo();
    // After a line break behind a block's opening word: adds the block's "end;" below the caret.
    // Trailing blanks of the line the caret just left go, as the editor's settings ask.
    void TrimLineLeft();
    void CompleteBlockEnd();
    void UpdateSourceExplorer();

    QWidget *FPnlScriptTools;
    QToolButton *FSyntaxBtn;
    QToolButton *FScriptHelpBtn;
    QTreeWidget *FSourceExplorer;
    QsciScintilla *FScriptMemo;
    TVTScriptFindDlg *FScriptFindDlg;
    TVTScriptFindDlg *FScriptReplaceDlg;
    TVTDataFlow *FDataFlow = nullptr;
    bool FSettingText = false;
};
