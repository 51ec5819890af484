// Start-up to the first painted frame: the converter window, or an empty
// QWidget to compare with. The process ends as soon as the first frame is
// painted, so timing the whole process measures the start.
// Usage: bench_window_start converter|empty
#include "converter_window.h"
#include "load_command.h"
#include "save_command.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

// Ends the event loop once the watched window has painted.
struct FirstPaint : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaint watch;
    ConverterWindow w;
    QWidget empty;
    QWidget *shown = &empty;
    if (argc > 1 && std::strcmp(argv[1], "converter") == 0) {
        buildWindow(w, {loadFile, saveFile});
        shown = w.root.get();
    }
    shown->installEventFilter(&watch);
    shown->show();
    return QApplication::exec();
}
