/*
 * Tests the script editor widget: the routine outline, completion and call tips, block completion
 * and blank trimming on Return, style point sizes, syntax checks with their error positions, the
 * find and replace dialogs, and how the data-flow form links the editor to the current task
 * record. A global environment registers the runtime, OrvLib and OrvWin libraries and the
 * interface task classes that syntax checks compile against, and points settings at a temporary
 * directory. TBoxRecorder answers the application's message boxes from a timer while the code
 * under test waits in them, and keeps their texts for checking. Caret positions are zero-based,
 * while error messages give one-based lines.
 */
#include "gui/OrvMsg.h"
#include "engine/VTTaskNames.h"
#include "engine/interfaces/VTInterfaceTasks.h"
#include "script/libs/RtlLibraries.h"
#include "scriptlib/ap_OrvLib.h"
#include "scriptlib/ap_OrvWin.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTScriptApis.h"
#include "ui/VTScriptEditor.h"
#include "ui/VTScriptFindDlg.h"
#include "ui/VTTaskDataSet.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class ScriptEnvironment : public ::testing::Environment
{
public:
    // Runs once before any test; syntax checks fail without these registrations, so the order
    // relative to the tests matters, not the order among the calls.
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", Dir.path().toUtf8());
        rtl::registerRuntimeLibraries();
        RegisterOrvLibLibrary();
        RegisterOrvWinLibrary();
        RegisterInterfaceTaskClasses();
    }

private:
    QTemporaryDir Dir;
};
// gtest takes ownership; the pointer only forces registration during static initialisation.
const auto *const Environment = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

// Answers every message box with OK and keeps their texts, in order, until destroyed.
class TBoxRecorder
{
public:
    // Polling lasts only as long as the recorder exists; the member timer stops when the recorder
    // is destroyed, so boxes opened after that point are not answered.
    TBoxRecorder()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            // Only TorvMsgDlg boxes are answered; any other modal dialog is left open.
            auto *Box = qobject_cast<TorvMsgDlg *>(QApplication::activeModalWidget());
            if (!Box || !Box->isVisible())
                return;
            Texts << Box->MsgLabel()->text();
            // Closing with mrOk lets the call that showed the box carry on.
            Box->done(mrOk);
        });
        FTimer.start();
    }

    QStringList Texts;

private:
    QTimer FTimer;
};

struct TCaret
{
    // -1 marks a position that was never read.
    int Line = -1;
    int Index = -1;
};

TCaret CaretOf(const TVTScriptEditor &AEditor)
{
    TCaret Caret;
    // QsciScintilla reports a zero-based line and a zero-based index within that line.
    AEditor.ScriptMemo()->getCursorPosition(&Caret.Line, &Caret.Index);
    return Caret;
}

TEST(ScriptEditor, StartsWithASingleLineAndOutlinesTheRoutines)
{
    TVTScriptEditor Editor;
    // A new editor holds the single word "procedure".
    EXPECT_EQ(Editor.ScriptText(), "procedure");
    EXPECT_EQ(Editor.SyntaxBtn()->text(), "Syntax Check");
    EXPECT_TRUE(Editor.ScriptHelpBtn()->isHidden());

    // Routines inside a brace comment or after // are left out of the outline, so only InitScript
    // and Twice remain, in source order.
    Editor.SetScriptText("{procedure Hidden; begin end;}\r\n"
                         "// function AlsoHidden: Integer;\r\n"
                         "procedure InitScript;\r\nbegin\r\nend;\r\n"
                         "function Twice(X: Integer): Integer;\r\nbegin\r\n  Result := 2 * X;\r\nend;");
    QStringList Outline;
    for (int I = 0; I < Editor.SourceExplorer()->topLevelItemCount(); ++I)
        Outline << Editor.SourceExplorer()->topLevelItem(I)->text(0);
    EXPECT_EQ(Outline, QStringList({"InitScript", "Twice"}));
}

TEST(ScriptEditor, CompletionOffersTheDialogRoutinesWithTheirParameterHints)
{
    TVTScriptEditor Editor;
    auto *Apis = qobject_cast<TVTScriptApis *>(Editor.ScriptMemo()->lexer()->apis());
    // ASSERT stops the test if the lexer's APIs are not TVTScriptApis, since a null pointer would
    // crash the calls below.
    ASSERT_NE(Apis, nullptr);
    const struct
    {
        QString Partial;
        QStringList Offered;
    } Cases[] = {{"sho", {"ShowMessage"}}, {"Me", {"MessageDlg"}}, {"", {"ShowMessage", "MessageDlg"}}, {"x", {}}};
    for (const auto &Case : Cases) {
        QStringList Offered;
        Apis->updateAutoCompletionList({"begin", Case.Partial}, Offered);
        EXPECT_EQ(Offered, Case.Offered) << Case.Partial.toStdString();
    }
    QList<int> Shifts;
    EXPECT_EQ(Apis->callTips({"ShowMessage", ""}, 0, QsciScintilla::CallTipsContext, Shifts),
              QStringList({"ShowMessage(const Msg: string);"}));
    // Routine names are matched ignoring case, so "messagedlg" finds MessageDlg.
    EXPECT_EQ(Apis->callTips({"messagedlg", ""}, 1, QsciScintilla::CallTipsContext, Shifts),
              QStringList({"MessageDlg(const Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; "
                           "HelpCtx: Longint): Integer);"}));
    EXPECT_TRUE(Apis->callTips({"Other", ""}, 0, QsciScintilla::CallTipsContext, Shifts).isEmpty());
}

TEST(ScriptEditor, ALineBreakAfterABlockStartCompletesTheBlockEnd)
{
    const struct
    {
        QString Before;
        int Line;
        int Index;
        QString After;
    } Cases[] = {
        {"procedure X;\r\nbegin", 1, 5, "procedure X;\r\nbegin\r\n\r\nend;"},
        {"  try", 0, 5, "  try\r\n  \r\n  end;"},
        {"begin\r\nend;", 0, 5, "begin\r\n\r\nend;"},
        {"// begin", 0, 8, "// begin\r\n"},
        {"x := 1;", 0, 7, "x := 1;\r\n"},
    };
    for (const auto &Case : Cases) {
        TVTScriptEditor Editor;
        Editor.show();
        Editor.SetScriptText(Case.Before);
        Editor.ScriptMemo()->setCursorPosition(Case.Line, Case.Index);
        QTest::keyClick(Editor.ScriptMemo(), Qt::Key_Return);
        EXPECT_EQ(Editor.ScriptText(), Case.After) << Case.Before.toStdString();
        const TCaret Caret = CaretOf(Editor);
        EXPECT_EQ(Caret.Line, Case.Line + 1);
    }
}

TEST(ScriptEditor, TheLineLeftByALineBreakLosesItsTrailingBlanks)
{
    const struct
    {
        QString Before;
        int Index;
        QString After;
    } Cases[] = {
        {"x := 1;   ", 10, "x := 1;\r\n"},
        {"s := '\u00e4\u00e9';\t ", 12, "s := '\u00e4\u00e9';\r\n"},
        {"begin  ", 7, "begin\r\n\r\nend;"},
        {"a  b", 3, "a\r\nb"},
    };
    for (const auto &Case : Cases) {
        TVTScriptEditor Editor;
        Editor.show();
        Editor.SetScriptText(Case.Before);
        Editor.ScriptMemo()->setCursorPosition(0, Case.Index);
        QTest::keyClick(Editor.ScriptMemo(), Qt::Key_Return);
        EXPECT_EQ(Editor.ScriptText(), Case.After) << Case.Before.toStdString();
        EXPECT_EQ(CaretOf(Editor).Line, 1);
    }
}

// The editor component sizes its styles in points: text, keywords and line numbers must have
// a readable one.
TEST(ScriptEditor, TheTextAndTheLineNumbersHaveAReadablePointSize)
{
    TVTScriptEditor Editor;
    Editor.show();
    QsciScintilla *Memo = Editor.ScriptMemo();
    // 33 is Scintilla's predefined line-number margin style.
    const int LineNumberStyle = 33;
    for (const int Style : {int(QsciLexerPascal::Default), int(QsciLexerPascal::Keyword),
                            int(QsciLexerPascal::Comment), LineNumberStyle}) {
        // SCI_STYLEGETSIZE returns the style's size in points.
        const long Points = Memo->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, Style);
        EXPECT_GE(Points, 8) << Style;
        EXPECT_LE(Points, 14) << Style;
    }
    EXPECT_GE(Memo->lexer()->font(QsciLexerPascal::Default).pointSize(), 8);
}

TEST(ScriptEditor, ASyntaxErrorIsShownWithItsPositionAndTheCaretGoesThere)
{
    TVTScriptEditor Editor;
    Editor.SetScriptText("procedure InitScript;\r\nbegin\r\n    Undeclared;\r\nend;");
    TBoxRecorder Boxes;
    // Takes the task category, the interface type and the task's parameters.
    Editor.SyntaxCheck(vtcMsgParser, vitPascalScript, QString());

    ASSERT_EQ(Boxes.Texts.size(), 1) << "no \"Compiled.\" after an error";
    EXPECT_TRUE(Boxes.Texts.first().endsWith("\r\nLine 3, position 5")) << Boxes.Texts.first().toStdString();
    EXPECT_GT(Boxes.Texts.first().indexOf("\r\n"), 0) << "the engine's message comes first";
    const TCaret Caret = CaretOf(Editor);
    EXPECT_EQ(Caret.Line, 2);
    EXPECT_EQ(Caret.Index, 4);
}

TEST(ScriptEditor, AScriptThatCompilesRunsInitScriptAndSaysCompiled)
{
    QStringList Shown;
    // Collects the ShowMessage texts instead of showing a dialog; the handler is cleared
    // afterwards so later tests do not write into the destroyed Shown.
    rtl::setDialogHandler([&Shown](const rtl::TDialogRequest &Request) {
        Shown << Request.Text;
        return rtl::TDialogAnswer();
    });
    TVTScriptEditor Editor;
    Editor.SetScriptText("procedure InitScript;\r\nbegin\r\n  ShowMessage('init ran');\r\nend;");
    TBoxRecorder Boxes;
    Editor.SyntaxCheck(vtcOutboundInterface, vitFileExport, "Path=export");
    rtl::setDialogHandler({});

    EXPECT_EQ(Shown, QStringList({"init ran"}));
    EXPECT_EQ(Boxes.Texts, QStringList({"Compiled."}));
}

TEST(ScriptEditor, TheCompileErrorHandlerPlacesTheCaret)
{
    const struct
    {
        int Row;
        int Col;
        QString Suffix;
        TCaret Caret;
    } Cases[] = {
        {2, 3, "\r\nLine 2, position 3", {1, 2}},
        {3, 0, "\r\nLine 3, position 0", {2, 0}},
        {1, 1, "\r\nLine 1, position 1", {0, 0}},
    };
    TVTScriptEditor Editor;
    Editor.SetScriptText("line one\r\nline two\r\nline three");
    for (const auto &Case : Cases) {
        TBoxRecorder Boxes;
        QString Msg = QStringLiteral("Problem");
        bool ShowException = true;
        // The handler shows its own box, so it clears ShowException.
        Editor.ScriptCompileError(Msg, Case.Row, Case.Col, ShowException);
        EXPECT_FALSE(ShowException);
        EXPECT_EQ(Boxes.Texts, QStringList({"Problem" + Case.Suffix}));
        const TCaret Caret = CaretOf(Editor);
        EXPECT_EQ(Caret.Line, Case.Caret.Line);
        EXPECT_EQ(Caret.Index, Case.Caret.Index);
    }
}

TEST(ScriptEditor, ACategoryAndTypeWithoutATaskClassCannotBeChecked)
{
    TVTScriptEditor Editor;
    TBoxRecorder Boxes;
    // With no task class for this category and type, one box appears and it is not "Compiled.".
    Editor.SyntaxCheck(vtcInboundInterface, vitUndefined, QString());
    ASSERT_EQ(Boxes.Texts.size(), 1);
    EXPECT_NE(Boxes.Texts.first(), "Compiled.");
}

TEST(ScriptEditor, CtrlHOpensReplaceAndFindStartsWithTheSelection)
{
    TVTScriptEditor Editor;
    Editor.show();
    Editor.SetScriptText("alpha beta alpha");
    // Characters 6 to 10 of the first line are "beta".
    Editor.ScriptMemo()->setSelection(0, 6, 0, 10);
    QKeyEvent CtrlH(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier);
    // Sent straight to the editor, so no focus is needed for the shortcut.
    QApplication::sendEvent(Editor.ScriptMemo(), &CtrlH);
    EXPECT_TRUE(Editor.ScriptReplaceDlg()->isVisible());

    Editor.ScriptMemoFind();
    EXPECT_TRUE(Editor.ScriptFindDlg()->isVisible());
    EXPECT_EQ(Editor.ScriptFindDlg()->FindText()->text(), "beta");
}

TEST(ScriptEditor, FindAndReplaceSearchDownwards)
{
    TVTScriptEditor Editor;
    Editor.SetScriptText("Alpha beta alpha\r\nalpha");
    Editor.ScriptMemo()->setCursorPosition(0, 1);
    TVTScriptFindDlg &Replace = *Editor.ScriptReplaceDlg();
    Replace.FindText()->setText("alpha");
    Replace.ReplaceText()->setText("omega");
    EXPECT_EQ(Replace.ReplaceAll(), 2) << "matches above the caret stay";
    EXPECT_EQ(Editor.ScriptText(), "Alpha beta omega\r\nomega");

    TBoxRecorder Boxes;
    TVTScriptFindDlg &Find = *Editor.ScriptFindDlg();
    Find.FindText()->setText("missing");
    EXPECT_FALSE(Find.FindNext());
    Replace.FindText()->setText("missing");
    EXPECT_EQ(Replace.ReplaceAll(), 0);
    // The two searches report failure with different texts: first the find dialog's, then the
    // replace dialog's.
    EXPECT_EQ(Boxes.Texts, QStringList({"Finished searching the document. The search item was not found.",
                                        "Text not found"}));
}

TEST(ScriptEditor, TypingIntoTheEditorEditsTheRecordAndMovingAwayPostsIt)
{
    QTemporaryDir Dir;
    TVTDataFlowConfigForm Form(Dir.path(), vdmNew);
    TVTTaskDataSet &CDS = Form.CDS();
    // Two message-parser tasks with the Pascal script type give two records to move between.
    for (int I = 0; I < 2; ++I) {
        Form.NewTaskBtnClick();
        Form.ComboCategory()->setCurrentIndex(vtcMsgParser);
        Form.ComboCategoryChange();
        Form.ComboTaskType()->setCurrentText(InterfaceTypeToStr(vitPascalScript));
        Form.ComboTaskTypeChange();
    }
    CDS.First();
    ASSERT_EQ(CDS.State(), dsBrowse);
    Form.ScriptArea()->ScriptMemo()->selectAll();
    // Replacing the text puts the data set into edit state and writes the script field at once.
    Form.ScriptArea()->ScriptMemo()->replaceSelectedText("procedure EditMessage; begin end;");
    EXPECT_EQ(CDS.State(), dsEdit);
    EXPECT_EQ(CDS.AsString(FieldScript), "procedure EditMessage; begin end;");

    // Moving to the next record posts the edit, and the editor then shows that record's script.
    CDS.Next();
    EXPECT_EQ(CDS.State(), dsBrowse);
    EXPECT_EQ(Form.ScriptArea()->ScriptText(), CDS.AsString(FieldScript));
    CDS.First();
    EXPECT_EQ(Form.ScriptArea()->ScriptText(), "procedure EditMessage; begin end;");

    // The check compiles with the category chosen in the list and the record's parameters.
    Form.ScriptArea()->SetScriptText("procedure EditMessage;\r\nbegin\r\n  Nope;\r\nend;");
    TBoxRecorder Boxes;
    Form.SyntaxBtnClick();
    ASSERT_EQ(Boxes.Texts.size(), 1);
    EXPECT_TRUE(Boxes.Texts.first().endsWith("Line 3, position 3")) << Boxes.Texts.first().toStdString();
    // The field keeps its earlier text after SetScriptText and the check.
    EXPECT_EQ(CDS.AsString(FieldScript), "procedure EditMessage; begin end;") << "the check changes no record";
}

} // namespace
