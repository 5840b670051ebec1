#include "ColorConv.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The system colour scheme's indexes, mapped to the palette roles that play their part.
QColor systemColor(int Index)
{
    const QPalette Palette = QGuiApplication::palette();
    switch (Index) {
    case 2: // active caption
    case 13: // highlight
    case 29: // menu highlight
        return Palette.color(QPalette::Highlight);
    case 5: // window
        return Palette.color(QPalette::Base);
    case 7: // menu text
    case 18: // button text
        return Palette.color(QPalette::ButtonText);
    case 8: // window text
        return Palette.color(QPalette::Text);
    case 9: // caption text
    case 14: // highlight text
        return Palette.color(QPalette::HighlightedText);
    case 6: // window frame
    case 21: // 3-D dark shadow
        return Palette.color(QPalette::Shadow);
    case 16: // button shadow
        return Palette.color(QPalette::Mid);
    case 17: // grey text
    case 19: // inactive caption text
        return Palette.color(QPalette::PlaceholderText);
    case 20: // button highlight
    case 22: // 3-D light
        return Palette.color(QPalette::Light);
    case 23: // info text
        return Palette.color(QPalette::ToolTipText);
    case 24: // info background
        return Palette.color(QPalette::ToolTipBase);
    case 26: // hot-tracked item
        return Palette.color(QPalette::Link);
    default: // button face, menu, workspace and the rest of the frame colours
        return Palette.color(QPalette::Button);
    }
}

} // namespace

QColor ColorFromTColor(TColor Value)
{
    const TColor Rgb = ColorToRGB(Value);
    return QColor(int(Rgb & 0xFF), int((Rgb >> 8) & 0xFF), int((Rgb >> 16) & 0xFF));
}

TColor TColorFromColor(const QColor &Color)
{
    const QColor Rgb = Color.toRgb();
    return TColor(Rgb.red()) | (TColor(Rgb.green()) << 8) | (TColor(Rgb.blue()) << 16);
}

void InstallSysColorResolver()
{
    SetSysColorResolver([](int Index) { return TColorFromColor(systemColor(Index)); });
}
