// Entry point: builds the converter window and runs the event loop until the
// operator closes it.
#include "build_info.h"
#include "converter_window.h"
#include "load_command.h"
#include "program_run.h"
#include "save_command.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    holdStartupMessages();
    QApplication app(argc, argv);
    releaseStartupMessages();
    QApplication::setApplicationName(QStringLiteral(PELTRO_NAME));
    QApplication::setApplicationVersion(converterVersion);
    QApplication::setOrganizationName(QStringLiteral("ZEFTU"));
    // Lets the desktop match the window to its menu entry and icon. No display
    // name is set: the title bars would append it to every dialog's fixed title.
    QGuiApplication::setDesktopFileName(QStringLiteral(PELTRO_APP_ID));

    ConverterWindow w;
    return runWindow([&w] { buildWindow(w, {loadFile, saveFile}); }, w.root);
}
