// Entry point: builds the converter window and runs the event loop until the
// operator closes it.
#include "converter_window.h"

#include <QApplication>
#include <QList>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QtMessageHandler defaultHandler = nullptr;
bool started = false;
QList<std::pair<QtMsgType, QString>> heldMessages;

// Without a display Qt ends the process with an abort and a core dump; this
// turns that into one clear line and a plain failure status.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs("peltro-converter: cannot open the window: no usable display "
                   "(is DISPLAY or WAYLAND_DISPLAY set?)\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Qt's own complaints while it looks for a display would bury that line;
    // they are held back and shown once the window system is up.
    if (!started) {
        heldMessages.append({type, text});
        return;
    }
    defaultHandler(type, context, text);
}

} // namespace

int main(int argc, char *argv[])
{
    defaultHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    started = true;
    for (const auto &[type, text] : std::as_const(heldMessages))
        defaultHandler(type, QMessageLogContext(), text);
    heldMessages.clear();
    QApplication::setApplicationName(QStringLiteral("peltro-converter"));
    QApplication::setApplicationDisplayName(QStringLiteral("ZEFTU PELTRO Converter"));
    QApplication::setApplicationVersion(prog_vsn);
    QApplication::setOrganizationName(QStringLiteral("ZEFTU"));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.PeltroConverter"));

    ConverterWindow w;
    try {
        buildWindow(w);
        w.root->show();
        return QApplication::exec();
    } catch (const std::exception &e) {
        showException(w.root.get(), QString::fromUtf8(e.what()));
    }
    return 0;
}
