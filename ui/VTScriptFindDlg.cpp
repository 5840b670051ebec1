/*
 * A find or find-and-replace box bound to one QScintilla editor. FindNext selects the next
 * literal, case-insensitive match forward from the caret without wrapping. Replace swaps a
 * selected match and moves on, and ReplaceAll repeats the search from the caret after each
 * replacement. The search and replacement texts are read from the dialog's own line edits at each
 * call, and an empty result shows the not-found text in a message box.
 */
#include "ui/VTScriptFindDlg.h"

#include "gui/DialogTypes.h"
#include "gui/OrvMsg.h"

#include <Qsci/qsciscintilla.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TVTScriptFindDlg::TVTScriptFindDlg(QsciScintilla *AEditor, bool AReplace, const QString &ANotFoundText,
                                   QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , FEditor(AEditor)
    , FNotFoundText(ANotFoundText)
    , FFindText(new QLineEdit(this))
{
    setWindowTitle(AReplace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    auto *Fields = new QFormLayout;
    Fields->addRow(QStringLiteral("Find what:"), FFindText);
    auto *Buttons = new QVBoxLayout;
    auto *FindNextBtn = new QPushButton(QStringLiteral("Find Next"), this);
    // Default button, so Enter in either field runs Find Next.
    FindNextBtn->setDefault(true);
    Buttons->addWidget(FindNextBtn);
    connect(FindNextBtn, &QPushButton::clicked, this, [this] { FindNext(); });
    if (AReplace) {
        FReplaceText = new QLineEdit(this);
        Fields->addRow(QStringLiteral("Replace with:"), FReplaceText);
        auto *ReplaceBtn = new QPushButton(QStringLiteral("Replace"), this);
        auto *ReplaceAllBtn = new QPushButton(QStringLiteral("Replace All"), this);
        Buttons->addWidget(ReplaceBtn);
        Buttons->addWidget(ReplaceAllBtn);
        connect(ReplaceBtn, &QPushButton::clicked, this, &TVTScriptFindDlg::Replace);
        connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { ReplaceAll(); });
    }
    auto *CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    Buttons->addWidget(CancelBtn);
    Buttons->addStretch();
    // Hides instead of closing, so the dialog and its typed text can be shown again.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::hide);
    auto *Layout = new QHBoxLayout(this);
    Layout->addLayout(Fields, 1);
    Layout->addLayout(Buttons);
}

bool TVTScriptFindDlg::FindNext()
{
    // An empty search does nothing and shows no message.
    if (FFindText->text().isEmpty())
        return false;
    // Downwards from the caret, which sits after a previous match.
    int Line = 0;
    int Index = 0;
    FEditor->getCursorPosition(&Line, &Index);
    // Arguments: plain text, case-insensitive, not whole words, no wrap-around, forwards, from the
    // caret, with the match selected and shown.
    if (FEditor->findFirst(FFindText->text(), false, false, false, false, true, Line, Index, true))
        return true;
    NotFound();
    return false;
}

void TVTScriptFindDlg::Replace()
{
    if (!FReplaceText)
        return;
    // A first click only searches: text is replaced only when the selection already equals the
    // search text, ignoring case.
    if (SelectionMatches())
        FEditor->replaceSelectedText(FReplaceText->text());
    FindNext();
}

int TVTScriptFindDlg::ReplaceAll()
{
    if (!FReplaceText || FFindText->text().isEmpty())
        return 0;
    int Count = 0;
    int Line = 0;
    int Index = 0;
    FEditor->getCursorPosition(&Line, &Index);
    // Grouped so that one undo reverts every replacement.
    FEditor->beginUndoAction();
    while (FEditor->findFirst(FFindText->text(), false, false, false, false, true, Line, Index, true)) {
        FEditor->replaceSelectedText(FReplaceText->text());
        FEditor->getCursorPosition(&Line, &Index);
        ++Count;
    }
    FEditor->endUndoAction();
    if (Count == 0)
        NotFound();
    return Count;
}

bool TVTScriptFindDlg::SelectionMatches() const
{
    return FEditor->hasSelectedText()
        && FEditor->selectedText().compare(FFindText->text(), Qt::CaseInsensitive) == 0;
}

void TVTScriptFindDlg::NotFound()
{
    OrvMessageDlg(FNotFoundText, MsgDlgButtons({mbOK}));
}
