/*
 * Holds the set title in a function-local static; an empty title falls back to the application's
 * name.
 */
#include "ApplicationTitle.h"

#include <QCoreApplication>

namespace {

QString &title()
{
    static QString Title;
    return Title;
}

} // namespace

QString ApplicationTitle()
{
    return title().isEmpty() ? QCoreApplication::applicationName() : title();
}

void SetApplicationTitle(const QString &ATitle)
{
    title() = ATitle;
}
