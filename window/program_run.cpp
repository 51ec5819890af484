// The run around the window: commands under a catch-all, the "Exception" box,
// and the start-up message handler that turns a missing display into one line.
#include "program_run.h"

#include "build_info.h"
#include "converter_window.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QtMessageHandler defaultHandler = nullptr;
QList<std::pair<QtMsgType, QString>> heldMessages;

// Without a display Qt ends the process with an abort and a core dump; this
// turns that into one clear line and a plain failure status.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs(PELTRO_NAME ": cannot open the window: no usable display "
                               "(is DISPLAY or WAYLAND_DISPLAY set?)\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.append({type, text});
}

} // namespace

void showException(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Exception"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

QString currentFailureText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void runCommand(ConverterWindow &w, void (*command)(ConverterWindow &))
{
    try {
        command(w);
    } catch (...) {
        showException(w.root.get(), currentFailureText());
        QCoreApplication::exit(1);
    }
}

int runWindow(ConverterWindow &w, const std::function<void(ConverterWindow &)> &build)
{
    try {
        build(w);
        w.root->show();
        return QApplication::exec();
    } catch (...) {
        showException(w.root.get(), currentFailureText());
    }
    return 1;
}

void holdStartupMessages()
{
    defaultHandler = qInstallMessageHandler(startupMessageHandler);
}

void releaseStartupMessages()
{
    qInstallMessageHandler(defaultHandler);
    for (const auto &[type, text] : std::as_const(heldMessages))
        defaultHandler(type, QMessageLogContext(), text);
    heldMessages.clear();
}
