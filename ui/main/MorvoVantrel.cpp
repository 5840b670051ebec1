/*
 * Starts the program: it falls back to the offscreen platform when no display or platform is set,
 * registers resources and modules, applies the style, and shows the main form with the executable
 * path and the user's arguments before running the event loop.
 */
#include "gui/StyleManager.h"
#include "ui/VTApplication.h"
#include "ui/VTMain.h"
#include "ui/VTShutdownSignals.h"
#include "ui/VTStartup.h"

#include <QtGlobal>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Without a window system the program still runs, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // This must happen before TVTApplication is constructed, because the platform is chosen
        // then.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fprintf(stderr, "MorvoVantrel: no display found, running without a window (offscreen)\n");
    }
    Q_INIT_RESOURCE(resources);
    InitProgramModules();

    TVTApplication Application(argc, argv);
    TStyleManager::TrySetStyle(QStringLiteral("MorvoSlateGray"));
    TVTMainForm MainForm(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    MainForm.show();
    const TVTShutdownSignals ShutdownSignals;
    return Application.exec();
}
