#include "VTTestFlows.h"

#include "engine/VTApp.h"
#include "engine/VTDataFlow.h"
#include "gui/ModalDialogDriver.h"
#include "gui/OrvWin.h"
#include "ui/VTDataFlowConfig.h"
#include "ui/VTMain.h"
#include "ui/VTSettingsFile.h"
#include "ui/VTShutdownSignals.h"
#include "ui/VTStartup.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimer>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

using namespace VTTestFlows;

namespace {

// A stop signal ends a running program as closing its window does.
TEST(ShutdownSignals, TermAndIntShutTheProgramDownInOrder)
{
    InitProgramModules();
    for (const int Signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(Signal);
        TProgramFolder Folder;
        ASSERT_TRUE(Folder.isValid());
        Folder.writeFlow("Plant A", {parser("A1")});
        auto Form = std::make_unique<TVTMainForm>(Folder.exeName(),
                                                  QStringList{QStringLiteral("CONFIG=Plant A"), QStringLiteral("AUTOSTART=YES")});
        Form->show();
        ASSERT_TRUE(Form->App()->DataFlow()->Active());
        Form->App()->SetSaveMemLogOnClose(1);

        QList<int> Received;
        {
            TVTShutdownSignals Signals;
            QObject::connect(&Signals, &TVTShutdownSignals::Received, [&](int S) { Received.append(S); });
            std::raise(Signal);
            // Only a guard: the signal ends the loop long before.
            QTimer Guard;
            Guard.setSingleShot(true);
            QObject::connect(&Guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
            Guard.start(60000);
            QApplication::exec();
            EXPECT_TRUE(Guard.isActive()) << "the loop ran until the guard ended it";
        }
        ASSERT_EQ(Received, QList<int>{Signal});
        Form.reset();

        const QString Recent = Folder.readFile(Folder.logDir() + "/Recent.log");
        EXPECT_TRUE(Recent.contains(QStringLiteral("Vantrel stopped"))) << Recent.toStdString();
        EXPECT_TRUE(Recent.contains(QStringLiteral("application closed (version "))) << Recent.toStdString();
    }
}

// Ended by a stop signal, the configuration editor stores its size as Cancel does: with the
// frame of a normal window, which a full-screen or maximised window does not show.
TEST(ShutdownSignals, TheConfigurationEditorStoresItsSizeAsCancelDoes)
{
    InitProgramModules();
    TProgramFolder Folder;
    ASSERT_TRUE(Folder.isValid());
    Folder.writeFlow("Plant A", {parser("A1")});
    // The editor's placement goes to the native store here (the settings file does not exist).
    QTemporaryDir Store;
    ASSERT_TRUE(Store.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Store.path());
    TVTMainForm Main(Folder.exeName(), QStringList{QStringLiteral("CONFIG=Plant A")});
    Main.show();
    const QString Key = SettingsFileName(QCoreApplication::applicationFilePath());
    QList<QRect> Stored;
    for (const bool Signalled : {false, true}) {
        SCOPED_TRACE(Signalled ? "SIGTERM" : "Cancel");
        // Both runs open the editor as the first time: maximised, no placement stored.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvo"), QStringLiteral("MorvoVantrel"))
            .clear();
        ModalDialogDriver::onNextModal([&](QWidget *Modal) {
            auto *Editor = qobject_cast<TVTDataFlowConfigForm *>(Modal);
            ASSERT_NE(Editor, nullptr);
            Editor->setWindowState(Qt::WindowFullScreen);
            if (Signalled)
                std::raise(SIGTERM);
            else
                Editor->CancelBtn()->click();
        });
        {
            TVTShutdownSignals Signals;
            EXPECT_FALSE(EditDataFlowConfig(Folder.configDir(), QStringLiteral("Plant A"), &Main,
                                            Main.App()->DataFlow()));
        }
        QWidget Probe;
        ReadWindowPlacementFromRegistry(&Probe, Key);
        Stored << Probe.geometry();
    }
    EXPECT_EQ(Stored[1], Stored[0]);
    // The loops stay told to end until the application's own loop runs again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QApplication::exec();
}

} // namespace
