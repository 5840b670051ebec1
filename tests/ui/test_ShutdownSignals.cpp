#include "VTTestFlows.h"

#include "engine/VTApp.h"
#include "engine/VTDataFlow.h"
#include "ui/VTMain.h"
#include "ui/VTShutdownSignals.h"
#include "ui/VTStartup.h"

#include <QApplication>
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
            Guard.start(10000);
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

} // namespace
