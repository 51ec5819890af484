// The Load command: empties the log document, asks for an export file and
// reads it, reporting the outcome on the status line.
#include "load_command.h"

#include "converter_window.h"
#include "export_reader.h"

#include <QDir>

QString fileDialogFilters()
{
    return my_filetypes.join(QStringLiteral(";;"));
}

void loadFile(ConverterWindow &w)
{
    // The previous log goes first, so a cancelled dialog leaves nothing to save.
    w.doc = LogDocument{};
    w.loadedFile = w.askOpenFile(w.root.get(), QStringLiteral("Please select a file:"),
                                 QDir::currentPath(), fileDialogFilters());
    if (w.loadedFile->isEmpty()) {
        setStatus(w, QStringLiteral("NO FILE LOADED"));
        return;
    }
    try {
        const BusyCursor busy;
        procFile(*w.loadedFile, w.doc, [&w](const QString &text) { appendMessage(w, text); });
    } catch (const ReadError &) {
        // The status line is the only report of a failed read; the partly read
        // document stays but cannot be saved without a loaded path.
        setStatus(w, QStringLiteral("FILE LOADING FAILED"));
        w.loadedFile.reset();
        return;
    }
    setStatus(w, QStringLiteral("FILE LOADED"));
    w.saved = false;
}
