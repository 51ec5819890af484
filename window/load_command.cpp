// The Load button's handler: the open dialog, the busy cursor while the
// export is read, and the outcome on the status line.
#include "load_command.h"

#include "converter_window.h"
#include "load_export.h"

#include <QDir>

QString fileDialogFilters()
{
    return fileTypeFilters.join(QStringLiteral(";;"));
}

void loadFile(ConverterWindow &w)
{
    startLoad(w.run);
    CommandOutcome outcome;
    try {
        const QString path = w.askOpenFile(w.root.get(), QStringLiteral("Please select a file:"),
                                           QDir::currentPath(), fileDialogFilters());
        const BusyCursor busy;
        outcome = loadExport(w.run, path, messageReport(w));
    } catch (...) {
        // The dialog itself failed: the Load reports it as any failure of its own.
        outcome = failedLoad(w.run, QString());
    }
    showOutcome(w, outcome);
}
