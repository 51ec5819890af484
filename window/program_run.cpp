// The run around the window: commands under a catch-all, the "Exception" box,
// and the start-up message handler that turns a window that cannot open into
// one line.
#include "program_run.h"

#include "build_info.h"
#include "converter_window.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QtMessageHandler defaultHandler = nullptr;
QList<std::pair<QtMsgType, QString>> heldMessages;

// Where the window was to open, as the environment chose it: the platform
// asked for and the displays named. Empty where nothing was asked for.
QString chosenPlace()
{
    QStringList named;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (const char *variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const QString value = qEnvironmentVariable(variable); !value.isEmpty())
            named << QString::fromLatin1(variable) + u'=' + value;
    }
    if (named.isEmpty())
        named << QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
#endif
    if (const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM"); !platform.isEmpty())
        named << QStringLiteral("QT_QPA_PLATFORM=") + platform;
    return named.isEmpty() ? QString()
                           : QStringLiteral(" (") + named.join(QStringLiteral(", ")) + u')';
}

// Qt's own reasons, each on one line: what it said while it tried the
// platforms, then the last line of its fatal message, the plugins it has.
QString qtReasons(const QString &fatal)
{
    QStringList reasons;
    for (const auto &[type, text] : std::as_const(heldMessages)) {
        if (type != QtDebugMsg)
            reasons << text.simplified();
    }
    const QStringList fatalLines = fatal.trimmed().split(u'\n');
    reasons << fatalLines.last().simplified();
    for (QString &reason : reasons) {
        if (reason.endsWith(u'.'))
            reason.chop(1);
    }
    reasons.removeAll(QString());
    return reasons.join(QStringLiteral("; "));
}

// A fatal message at start-up means that no platform plugin could open the
// window. Qt would end the process with an abort and a core dump; this turns
// that into one line that says where the window was to open and why Qt could
// not, and a plain failure status.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        const QString line = QStringLiteral(PELTRO_NAME ": cannot open the window") +
                             chosenPlace() + QStringLiteral(": ") + qtReasons(text) + u'\n';
        std::fputs(line.toLocal8Bit().constData(), stderr);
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
    reactivateAfterDialog(parent);
}

void reactivateAfterDialog(QWidget *parent)
{
    // Without a window manager's help the closed dialog's window stays the
    // active one after Qt's own dialogs: the window then gets no focus events,
    // and a screen reader falls silent. Asking the window to activate itself
    // is not enough there; telling Qt that it is active is.
    if (parent && parent->isVisible())
        QApplication::setActiveWindow(parent);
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
