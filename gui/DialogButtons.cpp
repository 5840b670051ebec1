/*
 * Builds the shared fonts and flat buttons; BarButton starts from FlatButton and adds a fixed
 * size, no focus, the given font and a white caption.
 */
#include "gui/DialogButtons.h"

#include <QPalette>
#include <QToolButton>

namespace DialogButtons {

QFont DialogFont(const QString &AFamily, int APixelSize)
{
    QFont Font(AFamily);
    Font.setPixelSize(APixelSize);
    return Font;
}

QToolButton *FlatButton(const QString &ACaption, QWidget *AParent)
{
    auto *Button = new QToolButton(AParent);
    Button->setText(ACaption);
    Button->setAutoRaise(true);
    return Button;
}

QToolButton *BarButton(const QString &ACaption, QSize ASize, const QFont &AFont, QWidget *AParent)
{
    QToolButton *Button = FlatButton(ACaption, AParent);
    Button->setFocusPolicy(Qt::NoFocus);
    Button->setFixedSize(ASize);
    Button->setFont(AFont);
    // Copies the button's palette and changes only ButtonText, so every other role keeps its
    // value.
    QPalette Palette = Button->palette();
    Palette.setColor(QPalette::ButtonText, Qt::white);
    Button->setPalette(Palette);
    return Button;
}

} // namespace DialogButtons
