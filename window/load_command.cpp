// The Load command: empties the log document, asks for an export file and
// reads it, reporting the outcome on the status line.
#include "load_command.h"

#include "converter_window.h"
#include "export_reader.h"
#include "program_run.h"

#include <QDir>
#include <new>

QString fileDialogFilters()
{
    return my_filetypes.join(QStringLiteral(";;"));
}

namespace {

// Why a Load failed, in the reader's own words.
QString loadFailure()
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return QStringLiteral("not enough memory to read the export");
    } catch (...) {
        return currentFailureText();
    }
}

} // namespace

void loadFile(ConverterWindow &w)
{
    w.statusBeforeFailedSave.reset();
    try {
        // The previous log goes first, so a cancelled dialog leaves nothing to save.
        w.doc = LogDocument{};
        w.loadedFile = w.askOpenFile(w.root.get(), QStringLiteral("Please select a file:"),
                                     QDir::currentPath(), fileDialogFilters());
        if (w.loadedFile->isEmpty()) {
            setStatus(w, QStringLiteral("NO FILE LOADED"));
            return;
        }
        const BusyCursor busy;
        procFile(*w.loadedFile, w.doc, [&w](const QString &text) { appendMessage(w, text); });
    } catch (...) {
        // Whatever stopped the read (an unreadable export, or no memory left for a
        // huge one), the status line is its only report, with the reason asked of
        // it. The partly read document stays but cannot be saved without a loaded path.
        setStatus(w, QStringLiteral("FILE LOADING FAILED"), loadFailure());
        w.loadedFile.reset();
        return;
    }
    setStatus(w, QStringLiteral("FILE LOADED"));
    w.saved = false;
}
