#include "DesktopTool.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

const int VerdictWaitMs = 5000;

// Why the ended Process failed, in one line; empty when it did its work.
QString failureReason(QProcess &Process, const QString &Program)
{
    const QString Name = QFileInfo(Program).fileName();
    if (Process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1 crashed").arg(Name);
    if (Process.exitCode() == 0)
        return QString();
    QString Reason = QStringLiteral("%1 ended with exit code %2").arg(Name).arg(Process.exitCode());
    const QStringList Lines = QString::fromLocal8Bit(Process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto Line = Lines.crbegin(); Line != Lines.crend(); ++Line) {
        if (const QString Said = Line->trimmed(); !Said.isEmpty())
            return Reason + QStringLiteral(": ") + Said;
    }
    return Reason;
}

} // namespace

TDesktopToolResult RunDesktopTool(const QString &Program, const QStringList &Arguments, QString &Reason,
                                  const TDesktopToolFailure &OnLateFailure)
{
    // Owned by the application, so that a program still running outlives this call.
    auto *Process = new QProcess(QCoreApplication::instance());
    QObject::connect(Process, &QProcess::finished, Process, &QObject::deleteLater);
    Process->setProcessChannelMode(QProcess::MergedChannels);
    Process->start(Program, Arguments);
    if (!Process->waitForStarted()) {
        Reason = QStringLiteral("%1 could not be started: %2").arg(Program, Process->errorString());
        Process->deleteLater();
        return TDesktopToolResult::NotStarted;
    }

    QEventLoop Loop;
    QTimer::singleShot(VerdictWaitMs, &Loop, &QEventLoop::quit);
    QObject::connect(Process, &QProcess::finished, &Loop, &QEventLoop::quit);
    Loop.exec();

    if (Process->state() != QProcess::NotRunning) {
        // A slow machine may take longer than the wait to find that nothing can open the file.
        if (OnLateFailure)
            QObject::connect(Process, &QProcess::finished, Process, [Process, Program, OnLateFailure] {
                if (const QString Late = failureReason(*Process, Program); !Late.isEmpty())
                    OnLateFailure(Late);
            });
        return TDesktopToolResult::Done;
    }
    Reason = failureReason(*Process, Program);
    return Reason.isEmpty() ? TDesktopToolResult::Done : TDesktopToolResult::Failed;
}
