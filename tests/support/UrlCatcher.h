#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop: hand it to QDesktopServices::setUrlHandler(scheme, &Catcher, "open")
// and it keeps the addresses the code under test opens.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> Urls;

public slots:
    void open(const QUrl &Url) { Urls << Url; }
};
