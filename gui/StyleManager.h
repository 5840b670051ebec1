#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// Colours of the active visual style that the program reads.
enum TStyleColor {
    scPanel, // panels and button bars
    scListBox // list boxes and grids
};

// Font colours of the active visual style that the program reads.
enum TStyleFont {
    sfGridItemNormal // text of a normal grid item
};

// The program's visual styles: each is a Qt style sheet plus a palette in the resources
// (":/styles/<name>.qss" and ":/styles/<name>.palette"). Without an active style the program
// runs in the system's look and the colours come from the application's palette.
class TStyleManager
{
public:
    // Applies the style of that name (letter case ignored) to the application: Fusion, the
    // style's palette, its style sheet. False when there is no such style; with
    // ShowErrorDialog the user is first told "Style '<name>' not found" (a Close button).
    // In either case system colours resolve through the application's palette from then on.
    static bool TrySetStyle(const QString &Name, bool ShowErrorDialog = true);
    static QStringList StyleNames();
    // Empty in the system's look.
    static QString ActiveStyleName();
    static QColor GetStyleColor(TStyleColor Color);
    static QColor GetStyleFontColor(TStyleFont Font);
    // The dark button bars of the base dialogs, which carry white captions: the style's panel
    // colour, or $505050 in the system's look (whose panel colour is too light for them).
    static QColor ButtonBarColor();
};
