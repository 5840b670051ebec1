/*
 * Checks conversions between TColor values and QColor, then the style manager. Until a style is
 * applied, nothing is styled and an unknown name brings up a message. Applying a style recolours
 * the application palette, the style colours and the dialog bar. The second style test applies a
 * style for the rest of the process, so the first relies on running before it.
 */
#include "ModalDialogDriver.h"

#include "gui/ColorConv.h"
#include "gui/OrvCustomDlg.h"
#include "gui/OrvMsg.h"
#include "gui/StyleManager.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace ModalDialogDriver;

namespace {

// The dialog's bar is its Panel widget, and its colour is the Window role of that widget's
// palette.
QColor barColor(const TorvCustomDlg &Dlg)
{
    return Dlg.Panel()->palette().color(QPalette::Window);
}

TEST(ColorConv, ConvertsBgrValuesBothWays)
{
    // TColor keeps blue in the high byte and red in the low one: 0x0047AD70 is red 0x70, green
    // 0xAD, blue 0x47.
    const std::pair<TColor, QColor> Cases[] = {
        {0x000000, QColor(0, 0, 0)},
        {0x0000FF, QColor(255, 0, 0)},
        {0x00FF00, QColor(0, 255, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {0x0047AD70, QColor(0x70, 0xAD, 0x47)},
        {0x505050, QColor(0x50, 0x50, 0x50)},
    };
    for (const auto &[Value, Color] : Cases) {
        EXPECT_EQ(ColorFromTColor(Value), Color) << Value;
        EXPECT_EQ(TColorFromColor(Color), Value) << Value;
    }
    // Alpha is dropped on the way back: (1, 2, 3, alpha 17) gives 0x030201.
    EXPECT_EQ(TColorFromColor(QColor(1, 2, 3, 17)), TColor(0x030201));
}

TEST(StyleManager, SystemLookUntilTheStyleIsApplied)
{
    EXPECT_TRUE(TStyleManager::StyleNames().contains("MorvoSlateGray"));
    EXPECT_FALSE(TStyleManager::TrySetStyle("NoSuchStyle", false));
    EXPECT_TRUE(TStyleManager::ActiveStyleName().isEmpty());
    // With no active style, a style colour falls back to the application palette.
    EXPECT_EQ(TStyleManager::GetStyleColor(scListBox), QGuiApplication::palette().color(QPalette::Base));
    // White captions stay readable on the bar in the system's look.
    TorvCustomDlg Plain;
    EXPECT_EQ(barColor(Plain), QColor(0x50, 0x50, 0x50));

    QString Shown;
    QString Button;
    // TrySetStyle with true shows a modal message box. This handler records its text and button
    // caption, then clicks the button so the call can return.
    onNextModal([&](QWidget *Modal) {
        auto *Box = qobject_cast<TorvMsgDlg *>(Modal);
        ASSERT_NE(Box, nullptr);
        Shown = Box->MsgLabel()->text();
        QPushButton *Close = Box->findChild<QPushButton *>();
        ASSERT_NE(Close, nullptr);
        Button = Close->text();
        Close->click();
    });
    EXPECT_FALSE(TStyleManager::TrySetStyle("Slate", true));
    EXPECT_EQ(Shown, "Style 'Slate' not found");
    EXPECT_EQ(Button, "Close");
}

TEST(StyleManager, MorvoSlateGrayColoursTheApplicationAndTheBars)
{
    // The name matches regardless of case, and ActiveStyleName then reports the spelling the style
    // is registered under.
    ASSERT_TRUE(TStyleManager::TrySetStyle("morvoslategray", false));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), "MorvoSlateGray");
    EXPECT_FALSE(qApp->styleSheet().isEmpty());

    const QColor Panel = TStyleManager::GetStyleColor(scPanel);
    EXPECT_EQ(Panel, QColor("#262c34"));
    EXPECT_EQ(TStyleManager::GetStyleColor(scListBox), QColor("#2c333c"));
    EXPECT_EQ(TStyleManager::GetStyleFontColor(sfGridItemNormal), QColor("#e6e9ed"));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor("#3b4450"));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text), QColor("#7d8692"));

    TorvCustomDlg Styled;
    EXPECT_EQ(barColor(Styled), Panel);
    EXPECT_NE(barColor(Styled), QColor(0x50, 0x50, 0x50));

    // System colours now follow the style: button face and window.
    EXPECT_EQ(ColorFromTColor(0xFF00000F), QGuiApplication::palette().color(QPalette::Button));
    EXPECT_EQ(ColorFromTColor(0xFF000005), QColor("#2c333c"));
    // The value resolves to the style colour #2c333c, packed blue first as 0x3c332c.
    EXPECT_EQ(ColorToRGB(0xFF000005), TColor(0x3c332c));
}

} // namespace
