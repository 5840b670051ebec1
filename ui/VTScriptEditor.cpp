/*
 * Builds the script editor: a toolbar, an outline of routines on the left, a Pascal-highlighting
 * editor, and find and replace dialogs. Every text change rebuilds the outline from the script
 * with its comments and strings blanked out, and it emits ScriptChanged unless SetScriptText made
 * the change. On each new line the editor trims trailing blanks from the line just left. After a
 * line that opens a block, it inserts a matching end. Syntax checks and class lists use a
 * throw-away task built from the given category, type and parameters, and compile errors move the
 * cursor to the reported place.
 */
#include "ui/VTScriptEditor.h"

#include "engine/VTCustomTask.h"
#include "engine/VTScripter.h"
#include "engine/VTTaskFactory.h"
#include "gui/DialogTypes.h"
#include "gui/OrvMsg.h"
#include "script/Errors.h"
#include "ui/VTScriptApis.h"
#include "ui/VTScriptFindDlg.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The outline keeps this pixel width and does not resize with the window.
constexpr int SourceExplorerWidth = 200;
constexpr int RightMargin = 100;
constexpr int EditorPointSize = 10;
// Item data role that holds the zero-based editor line of an outline entry.
constexpr int LineRole = Qt::UserRole;

// The script with every comment and string blanked out, line breaks kept, so that the outline
// sees only code.
QString CodeOnly(const QString &AText)
{
    // Brace is a { } comment and Paren a (* *) comment. Line is a // comment up to the line break,
    // and Quote a '...' string up to the next quote or line break.
    enum { Code, Brace, Paren, Line, Quote } State = Code;
    QString Result = AText;
    for (qsizetype I = 0; I < Result.size(); ++I) {
        const QChar Ch = Result.at(I);
        // Past the end this is a null character, so a ( or / as the last character opens nothing.
        const QChar Next = I + 1 < Result.size() ? Result.at(I + 1) : QChar();
        const bool Break = Ch == QLatin1Char('\r') || Ch == QLatin1Char('\n');
        switch (State) {
        // Plain code skips the blanking below. Only the character that opens a comment or string
        // falls through and is blanked.
        case Code:
            if (Ch == QLatin1Char('{'))
                State = Brace;
            else if (Ch == QLatin1Char('(') && Next == QLatin1Char('*'))
                State = Paren;
            else if (Ch == QLatin1Char('/') && Next == QLatin1Char('/'))
                State = Line;
            else if (Ch == QLatin1Char('\''))
                State = Quote;
            else
                continue;
            break;
        case Brace:
            if (Ch == QLatin1Char('}'))
                State = Code;
            break;
        case Paren:
            // The previous character is read from AText because Result already has it blanked. So
            // "(*)" counts as a complete comment: its * comes right before the ).
            if (Ch == QLatin1Char(')') && I > 0 && AText.at(I - 1) == QLatin1Char('*'))
                State = Code;
            break;
        case Line:
        case Quote:
            // A doubled quote inside a string ends the string and reopens it at once, so the whole
            // string is still blanked.
            if (Break || (State == Quote && Ch == QLatin1Char('\'')))
                State = Code;
            break;
        }
        // Line breaks survive in every state, so lines in the result match the script. For
        // example, "x := 'ab'; { c }" becomes "x :=     ;      ".
        if (!Break)
            Result[I] = QLatin1Char(' ');
    }
    return Result;
}

void ShowMessage(const QString &AText)
{
    // A modal box with a single OK button; its result is dropped.
    OrvMessageDlg(AText, MsgDlgButtons({mbOK}));
}

} // namespace

TVTScriptEditor::TVTScriptEditor(QWidget *Parent)
    : QWidget(Parent)
    , FPnlScriptTools(new QWidget(this))
    , FSyntaxBtn(new QToolButton(FPnlScriptTools))
    , FScriptHelpBtn(new QToolButton(FPnlScriptTools))
    , FSourceExplorer(new QTreeWidget(this))
    , FScriptMemo(new QsciScintilla(this))
    , FScriptFindDlg(new TVTScriptFindDlg(
          FScriptMemo, false, QStringLiteral("Finished searching the document. The search item was not found."), this))
    , FScriptReplaceDlg(new TVTScriptFindDlg(FScriptMemo, true, QStringLiteral("Text not found"), this))
{
    FSyntaxBtn->setText(QStringLiteral("Syntax Check"));
    FSyntaxBtn->setAutoRaise(true);
    FScriptHelpBtn->setText(QStringLiteral("?"));
    FScriptHelpBtn->setAutoRaise(true);
    FScriptHelpBtn->setVisible(false);
    auto *Tools = new QHBoxLayout(FPnlScriptTools);
    Tools->setContentsMargins(0, 0, 0, 0);
    Tools->addWidget(FSyntaxBtn);
    Tools->addWidget(FScriptHelpBtn);
    Tools->addStretch();

    FSourceExplorer->setFixedWidth(SourceExplorerWidth);
    FSourceExplorer->header()->hide();
    // Clicking an outline entry puts the cursor at the start of its routine's line, scrolls to it
    // and focuses the editor.
    connect(FSourceExplorer, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *Item) {
        const int Line = Item->data(0, LineRole).toInt();
        FScriptMemo->setCursorPosition(Line, 0);
        FScriptMemo->ensureLineVisible(Line);
        FScriptMemo->setFocus();
    });

    SetUpMemo();

    auto *Body = new QHBoxLayout;
    Body->setContentsMargins(0, 0, 0, 0);
    Body->addWidget(FSourceExplorer);
    Body->addWidget(FScriptMemo, 1);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FPnlScriptTools);
    Layout->addLayout(Body, 1);

    // Starts with a sample text. Going through SetScriptText means no ScriptChanged is emitted for
    // it.
    SetScriptText(QStringLiteral("procedure"));
}

void TVTScriptEditor::SetUpMemo()
{
    // A point size: the editor component scales styles by points, and a font given in pixels
    // reads as -1 points there and draws at its minimum.
    QFont Font(QStringLiteral("Courier New"), EditorPointSize);
    Font.setStyleHint(QFont::Monospace);
    Font.setFixedPitch(true);

    // The lexer belongs to the editor; the editor keeps its own look whatever the visual style.
    auto *Lexer = new QsciLexerPascal(FScriptMemo);
    Lexer->setDefaultFont(Font);
    // Style -1 applies to every style. All styles get the base font, white paper and black ink
    // before the per-style settings below.
    Lexer->setFont(Font, -1);
    Lexer->setDefaultPaper(Qt::white);
    Lexer->setPaper(Qt::white, -1);
    Lexer->setColor(Qt::black, -1);
    QFont Bold = Font;
    Bold.setBold(true);
    QFont Italic = Font;
    Italic.setItalic(true);
    for (int Style : {QsciLexerPascal::Keyword, QsciLexerPascal::Number, QsciLexerPascal::HexNumber})
        Lexer->setFont(Bold, Style);
    Lexer->setColor(QColor(0x00, 0x00, 0x80), QsciLexerPascal::Keyword);
    Lexer->setColor(QColor(0x00, 0x00, 0xFF), QsciLexerPascal::Number);
    Lexer->setColor(QColor(0x00, 0x00, 0xFF), QsciLexerPascal::HexNumber);
    for (int Style : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis, QsciLexerPascal::CommentLine}) {
        Lexer->setFont(Italic, Style);
        Lexer->setColor(QColor(0x00, 0x80, 0x00), Style);
    }
    Lexer->setColor(QColor(0x80, 0x00, 0x80), QsciLexerPascal::SingleQuotedString);
    Lexer->setFoldComments(false);
    Lexer->setFoldCompact(false);
    Lexer->setFoldPreprocessor(true);

    // Made a child of the lexer, which then uses it for completion and call tips; no pointer to it
    // is kept here.
    new TVTScriptApis(Lexer);

    FScriptMemo->setLexer(Lexer);
    FScriptMemo->setUtf8(true);
    // Line ends are CR LF, the same pair that CompleteBlockEnd inserts.
    FScriptMemo->setEolMode(QsciScintilla::EolWindows);
    FScriptMemo->setMarginType(0, QsciScintilla::NumberMargin);
    FScriptMemo->setMarginLineNumbers(0, true);
    FScriptMemo->setMarginsFont(Font);
    // The number margin is as wide as five digits in the margin font.
    FScriptMemo->setMarginWidth(0, QStringLiteral("00000"));
    FScriptMemo->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    FScriptMemo->setEdgeMode(QsciScintilla::EdgeLine);
    FScriptMemo->setEdgeColumn(RightMargin);
    FScriptMemo->setWrapMode(QsciScintilla::WrapNone);
    FScriptMemo->setCaretLineVisible(false);
    FScriptMemo->setAutoCompletionSource(QsciScintilla::AcsAPIs);
    // The list opens after two typed characters and matches the TVTScriptApis names without regard
    // to case.
    FScriptMemo->setAutoCompletionThreshold(2);
    FScriptMemo->setAutoCompletionCaseSensitivity(false);
    FScriptMemo->setCallTipsStyle(QsciScintilla::CallTipsContext);
    FScriptMemo->setAutoIndent(true);
    // Watching the editor's own events gives the Entered signal and the Ctrl+F and Ctrl+H keys
    // (see eventFilter).
    FScriptMemo->installEventFilter(this);

    // Fires once the typed line break is in place. The cursor is then on the new line, and Line -
    // 1 in both helpers is the line just ended.
    connect(FScriptMemo, &QsciScintillaBase::SCN_CHARADDED, this, [this](int Ch) {
        if (Ch != '\n')
            return;
        TrimLineLeft();
        CompleteBlockEnd();
    });
    // Fires for every change, SetScriptText included, so the outline always follows the text. Only
    // the signal is held back while FSettingText is set.
    connect(FScriptMemo, &QsciScintilla::textChanged, this, [this] {
        UpdateSourceExplorer();
        if (!FSettingText)
            emit ScriptChanged();
    });
}

QString TVTScriptEditor::ScriptText() const
{
    return FScriptMemo->text();
}

void TVTScriptEditor::SetScriptText(const QString &AText)
{
    // Set before setText because its textChanged arrives during the call. That change must not be
    // reported as a user edit.
    FSettingText = true;
    FScriptMemo->setText(AText);
    FSettingText = false;
    UpdateSourceExplorer();
}

void TVTScriptEditor::TrimLineLeft()
{
    int Line = 0;
    int Index = 0;
    FScriptMemo->getCursorPosition(&Line, &Index);
    // The first line has no line above it to trim.
    if (Line < 1)
        return;
    // The line just left, without its line break, so that only trailing spaces and tabs are
    // counted.
    const QString Left = FScriptMemo->text(Line - 1).remove(QRegularExpression(QStringLiteral("[\r\n]+$")));
    qsizetype Blanks = 0;
    while (Blanks < Left.size() && (Left.at(Left.size() - 1 - Blanks) == QLatin1Char(' ')
                                    || Left.at(Left.size() - 1 - Blanks) == QLatin1Char('\t')))
        ++Blanks;
    if (Blanks == 0)
        return;
    // Blanks are one byte each, so positions can be counted back from the line's end.
    const long End = FScriptMemo->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, Line - 1);
    FScriptMemo->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, End - long(Blanks), End);
    // Replacing the target with empty text deletes the blanks. Length -1 has Scintilla read the
    // text as zero-terminated.
    FScriptMemo->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, -1, "");
    // The cursor goes back to where it was. Only the line above shrank, so its line and column
    // still hold.
    FScriptMemo->setCursorPosition(Line, Index);
}

void TVTScriptEditor::CompleteBlockEnd()
{
    // A line that ends in one of these keywords opens a block. "if X then begin" matches. "begin {
    // x }" matches too, because its comment is blanked. "begin X" does not match.
    static const QRegularExpression BlockStart(QStringLiteral("\\b(begin|try|case|class|record|interface)\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression BlockEnd(QStringLiteral("^\\s*end\\b"), QRegularExpression::CaseInsensitiveOption);
    int Line = 0;
    int Index = 0;
    FScriptMemo->getCursorPosition(&Line, &Index);
    // Running the line through CodeOnly keeps a keyword inside a comment or string from counting.
    if (Line < 1 || !BlockStart.match(CodeOnly(FScriptMemo->text(Line - 1))).hasMatch())
        return;
    // A block that is closed already at its own indentation keeps its end.
    const int Indent = FScriptMemo->indentation(Line - 1);
    // If the line after the cursor starts with end at the opener's indentation, the block is
    // already closed and no second end is added.
    if (Line + 1 < FScriptMemo->lines() && FScriptMemo->indentation(Line + 1) == Indent
        && BlockEnd.match(FScriptMemo->text(Line + 1)).hasMatch())
        return;
    // Appends a line break, the opener's indentation as spaces, and "end;" after the cursor's
    // line. With begin indented 2 columns, the new line reads "  end;".
    FScriptMemo->insertAt(QStringLiteral("\r\n") + QString(Indent, QLatin1Char(' ')) + QStringLiteral("end;"), Line,
                          FScriptMemo->text(Line).remove(QRegularExpression(QStringLiteral("[\r\n]+$"))).size());
    // Keeps the cursor on the line between the opener and the new end, at the column it had.
    FScriptMemo->setCursorPosition(Line, Index);
}

void TVTScriptEditor::UpdateSourceExplorer()
{
    // Matches a routine heading: an optional "class", the kind, then a dotted name such as
    // TForm1.Button1Click. The kind becomes the entry's tooltip in lower case.
    static const QRegularExpression Routine(
        QStringLiteral("^\\s*(?:class\\s+)?(procedure|function|constructor|destructor)\\s+([\\w.]+)"),
        QRegularExpression::CaseInsensitiveOption);
    FSourceExplorer->clear();
    // Splitting on any line-break style keeps list indexes equal to editor lines, since CodeOnly
    // keeps the breaks.
    const QStringList Lines = CodeOnly(FScriptMemo->text()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (int Line = 0; Line < Lines.size(); ++Line) {
        const QRegularExpressionMatch Match = Routine.match(Lines.at(Line));
        if (!Match.hasMatch())
            continue;
        auto *Item = new QTreeWidgetItem(FSourceExplorer, {Match.captured(2)});
        Item->setToolTip(0, Match.captured(1).toLower());
        Item->setData(0, LineRole, Line);
    }
}

void TVTScriptEditor::SyntaxCheck(int ACategory, int AType, const QString &AParamText)
{
    // A fresh task of the chosen category and type compiles the script and is freed on return.
    // Without a category and type there is no task, only the message.
    std::unique_ptr<TCustomTask> Task(CreateTask(ACategory, AType, AParamText));
    if (!Task) {
        ShowMessage(QStringLiteral("The script cannot be checked: choose a task category and type first."));
        return;
    }
    // Compile errors go to ScriptCompileError, which shows them and moves the cursor.
    Task->Scripter().onCompileError = [this](QString &Msg, int Row, int Col, bool &ShowException) {
        ScriptCompileError(Msg, Row, Col, ShowException);
    };
    Task->SetDataFlow(FDataFlow);
    try {
        Task->SetScriptText(ScriptText());
        Task->Scripter().compile();
    } catch (const scr::SilentAbort &) {
        // The error was shown by ScriptCompileError.
        return;
    }
    // A failed compile shows no "Compiled." message.
    if (Task->Scripter().compiled())
        ShowMessage(QStringLiteral("Compiled."));
}

void TVTScriptEditor::ShowClassList(int ACategory, int AType, const QString &AParamText)
{
    std::unique_ptr<TCustomTask> Task(CreateTask(ACategory, AType, AParamText));
    if (!Task) {
        ShowMessage(QStringLiteral("The script cannot be checked: choose a task category and type first."));
        return;
    }
    QString Text;
    // Each name goes on its own line after a leading line break, so the message starts with an
    // empty line.
    for (const QString &Name : Task->Scripter().classNames())
        Text += QStringLiteral("\r\n") + Name;
    ShowMessage(Text);
}

void TVTScriptEditor::ScriptCompileError(QString &Msg, int Row, int Col, bool &ShowException)
{
    // Cleared so the scripter shows no exception of its own; the message below takes its place.
    ShowException = false;
    const int Line = qMax(Row, 1) - 1;
    FScriptMemo->ensureLineVisible(Line);
    FScriptMemo->setCursorPosition(Line, qMax(Col, 1) - 1);
    FScriptMemo->setFocus();
    ShowMessage(Msg + QStringLiteral("\r\nLine ") + QString::number(Row) + QStringLiteral(", position ")
                + QString::number(Col));
}

void TVTScriptEditor::ScriptMemoFind()
{
    // Fills the search box with the current selection, which is empty when nothing is selected.
    FScriptFindDlg->FindText()->setText(FScriptMemo->selectedText());
    FScriptFindDlg->show();
    FScriptFindDlg->raise();
    FScriptFindDlg->activateWindow();
}

void TVTScriptEditor::ScriptMemoReplace()
{
    // The replace dialog keeps whatever its boxes held before.
    FScriptReplaceDlg->show();
    FScriptReplaceDlg->raise();
    FScriptReplaceDlg->activateWindow();
}

bool TVTScriptEditor::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FScriptMemo) {
        if (Event->type() == QEvent::FocusIn) {
            // Emitted on every focus entry, and the event still reaches the editor.
            emit Entered();
        } else if (Event->type() == QEvent::KeyPress) {
            const auto *Key = static_cast<QKeyEvent *>(Event);
            // Only Ctrl with no other modifier counts, so Ctrl+Shift+H reaches the editor as
            // usual. Returning true keeps the editor from handling the key.
            if (Key->modifiers() == Qt::ControlModifier && Key->key() == Qt::Key_H) {
                ScriptMemoReplace();
                return true;
            }
            if (Key->modifiers() == Qt::ControlModifier && Key->key() == Qt::Key_F) {
                ScriptMemoFind();
                return true;
            }
        }
    }
    // Every other event continues to its target.
    return QWidget::eventFilter(Watched, Event);
}
