#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QsciScintilla;

// The script editor's find dialog and, with AReplace, its find-and-replace dialog: searches the
// editor downwards from the caret, case-insensitively, and offers find-next (and replace and
// replace-all). A search that finds nothing shows NotFoundText in the message box.
class TVTScriptFindDlg : public QDialog
{
    Q_OBJECT

public:
    TVTScriptFindDlg(QsciScintilla *AEditor, bool AReplace, const QString &ANotFoundText, QWidget *Parent);

    QLineEdit *FindText() const { return FFindText; }
    QLineEdit *ReplaceText() const { return FReplaceText; }

    // Selects the next match after the caret; false (after the message) when there is none.
    bool FindNext();
    // Replaces the selected match and finds the next one.
    void Replace();
    // Replaces every match after the caret; the number of replacements.
    int ReplaceAll();

private:
    bool SelectionMatches() const;
    void NotFound();

    QsciScintilla *FEditor;
    QString FNotFoundText;
    QLineEdit *FFindText;
    QLineEdit *FReplaceText = nullptr;
};
