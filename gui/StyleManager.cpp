/*
 * Switches the application between visual styles kept as resources and answers the program's
 * colour queries. Each style is a style sheet (.qss) plus an ini-style palette file. TrySetStyle
 * finds the style by name among the resource files, then applies Fusion, the palette and the
 * sheet. Only after that does it record the style and its "Colors" section in a process-wide
 * static. The colour getters read that static and fall back to the application palette's matching
 * role when no style is active or the style gives no valid colour.
 */
#include "StyleManager.h"

#include "ColorConv.h"
#include "DialogTypes.h"
#include "OrvMsg.h"
#include "base/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QPalette>
#include <QStyleFactory>

// Resources of a static library must be registered by name, outside any namespace.
static void initStyleResources()
{
    Q_INIT_RESOURCE(MorvoSlateGray);
}

namespace {

const QString StylePrefix = QStringLiteral(":/styles/");

struct TActiveStyle
{
    QString Name;
    QHash<QString, QColor> Colors; // section "Colors": scPanel, scListBox, sfGridItemNormal
};

// Starts with an empty name, which stands for the system's look until TrySetStyle succeeds.
TActiveStyle &activeStyle()
{
    static TActiveStyle Style;
    return Style;
}

QString styleFileName(const QString &Name, const QString &Extension)
{
    return StylePrefix + Name + Extension;
}

// The palette file: section "Palette" with ColorRole=#rrggbb for every colour group, and
// "Disabled.<ColorRole>" for the disabled group.
QPalette readPalette(const TMemIniFile &Ini)
{
    QPalette Palette;
    const QMetaEnum Roles = QMetaEnum::fromType<QPalette::ColorRole>();
    // Example: "Window=#202020" sets Window in every colour group, while "Disabled.Text=#808080"
    // sets Text only in the disabled group. An unknown role name or an unparsable colour is
    // skipped.
    for (const QString &Key : Ini.ReadSection(QStringLiteral("Palette"))) {
        QString RoleName = Key;
        bool Disabled = false;
        if (RoleName.startsWith(QLatin1String("Disabled."), Qt::CaseInsensitive)) {
            Disabled = true;
            RoleName = RoleName.mid(9);
        }
        bool Ok = false;
        const int Role = Roles.keyToValue(RoleName.toLatin1().constData(), &Ok);
        const QColor Color(Ini.ReadString(QStringLiteral("Palette"), Key, QString()).trimmed());
        if (!Ok || !Color.isValid())
            continue;
        if (Disabled)
            Palette.setColor(QPalette::Disabled, QPalette::ColorRole(Role), Color);
        else
            Palette.setColor(QPalette::ColorRole(Role), Color);
    }
    return Palette;
}

QColor styleColor(const char *Name, QPalette::ColorRole SystemRole)
{
    const TActiveStyle &Style = activeStyle();
    const QColor Color = Style.Colors.value(QLatin1String(Name));
    // A style's colour is used only while a style is active and its entry parsed to a valid
    // colour.
    if (!Style.Name.isEmpty() && Color.isValid())
        return Color;
    return QGuiApplication::palette().color(SystemRole);
}

} // namespace

QStringList TStyleManager::StyleNames()
{
    initStyleResources();
    QStringList Names;
    // Style names are the resource .qss file names with their four-character extension cut off.
    for (const QString &File : QDir(StylePrefix).entryList({QStringLiteral("*.qss")}, QDir::Files))
        Names << File.chopped(4);
    return Names;
}

bool TStyleManager::TrySetStyle(const QString &Name, bool ShowErrorDialog)
{
    InstallSysColorResolver();
    // Each case-insensitive match overwrites Found, so the last listed match wins.
    QString Found;
    for (const QString &Candidate : StyleNames())
        if (Candidate.compare(Name, Qt::CaseInsensitive) == 0)
            Found = Candidate;

    QFile Sheet(styleFileName(Found, QStringLiteral(".qss")));
    if (Found.isEmpty() || !Sheet.open(QIODevice::ReadOnly)) {
        if (ShowErrorDialog)
            OrvMessageDlg(QStringLiteral("Style '%1' not found").arg(Name), MsgDlgButtons({mbClose}));
        return false;
    }

    const TMemIniFile Ini(styleFileName(Found, QStringLiteral(".palette")));
    TActiveStyle Style;
    Style.Name = Found;
    for (const QString &Key : Ini.ReadSection(QStringLiteral("Colors")))
        Style.Colors.insert(Key, QColor(Ini.ReadString(QStringLiteral("Colors"), Key, QString()).trimmed()));

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(readPalette(Ini));
    qApp->setStyleSheet(QString::fromUtf8(Sheet.readAll()));
    // The style is recorded only after the application has taken its palette and sheet, so the
    // getters never report a style that is not yet applied.
    activeStyle() = Style;
    return true;
}

QString TStyleManager::ActiveStyleName()
{
    return activeStyle().Name;
}

QColor TStyleManager::GetStyleColor(TStyleColor Color)
{
    switch (Color) {
    case scPanel:
        return styleColor("scPanel", QPalette::Window);
    case scListBox:
        return styleColor("scListBox", QPalette::Base);
    }
    return {};
}

QColor TStyleManager::GetStyleFontColor(TStyleFont Font)
{
    switch (Font) {
    case sfGridItemNormal:
        return styleColor("sfGridItemNormal", QPalette::Text);
    }
    return {};
}

QColor TStyleManager::ButtonBarColor()
{
    if (ActiveStyleName().isEmpty())
        return ColorFromTColor(0x505050);
    return GetStyleColor(scPanel);
}
