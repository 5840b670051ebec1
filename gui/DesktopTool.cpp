#include "DesktopTool.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

const int VerdictWaitMs = 5000;

} // namespace

TDesktopToolResult RunDesktopTool(const QString &Program, const QStringList &Arguments, QString &Account)
{
    // Owned by the application, so that a program still running outlives this call.
    auto *Process = new QProcess(QCoreApplication::instance());
    QObject::connect(Process, &QProcess::finished, Process, &QObject::deleteLater);
    Process->setProcessChannelMode(QProcess::MergedChannels);
    Process->start(Program, Arguments);
    if (!Process->waitForStarted()) {
        Account = QStringLiteral("%1 could not be started: %2").arg(Program, Process->errorString());
        Process->deleteLater();
        return TDesktopToolResult::NotStarted;
    }

    QEventLoop Loop;
    QTimer::singleShot(VerdictWaitMs, &Loop, &QEventLoop::quit);
    QObject::connect(Process, &QProcess::finished, &Loop, &QEventLoop::quit);
    Loop.exec();

    if (Process->state() != QProcess::NotRunning)
        return TDesktopToolResult::Done;
    if (Process->exitStatus() == QProcess::NormalExit && Process->exitCode() == 0)
        return TDesktopToolResult::Done;
    Account = QStringLiteral("%1 ended with exit code %2")
                  .arg(QFileInfo(Program).fileName())
                  .arg(Process->exitCode());
    const QString Output = QString::fromLocal8Bit(Process->readAll()).trimmed();
    if (!Output.isEmpty())
        Account += QStringLiteral(":\n") + Output;
    return TDesktopToolResult::Failed;
}
