#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QToolButton;
class QWidget;

// The flat buttons and the fonts of the program's windows and dialogs, made in one place so
// they look alike.
namespace DialogButtons {

// AFamily at APixelSize pixels (the sizes the windows were laid out for).
QFont DialogFont(const QString &AFamily, int APixelSize = 13);
// A flat button showing ACaption; it raises under the mouse.
QToolButton *FlatButton(const QString &ACaption, QWidget *AParent);
// A flat button of ASize on a dark button bar: white caption in AFont, never takes the focus.
QToolButton *BarButton(const QString &ACaption, QSize ASize, const QFont &AFont, QWidget *AParent);

} // namespace DialogButtons
