// The Load command's rules: the state a Load leaves and the status line's
// three outcomes, with the reason of a failure kept whole.
#include "load_export.h"

#include "export_reader.h"
#include "failure_text.h"

#include <new>

void startLoad(RunState &run)
{
    run.statusBeforeFailedSave.reset();
    run.doc = LogDocument{};
}

CommandOutcome loadExport(RunState &run, const QString &path, const Report &report)
{
    run.loadedFile = path;
    if (path.isEmpty())
        return {.status = QStringLiteral("NO FILE LOADED"),
                .restoredStatus = {},
                .messages = {},
                .failure = {}};
    try {
        readExportFile(path, run.doc, report);
    } catch (...) {
        return failedLoad(run, path);
    }
    run.saved = false;
    return {.status = QStringLiteral("FILE LOADED"),
            .restoredStatus = {},
            .messages = {},
            .failure = {}};
}

CommandOutcome failedLoad(RunState &run, const QString &path)
{
    const auto reason = [&path] {
        // A dialog that failed named no export.
        const QString prefix = path.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Cannot read ") + path + QStringLiteral(": ");
        try {
            throw;
        } catch (const ReadError &e) {
            return QString::fromUtf8(e.what());
        } catch (const std::bad_alloc &) {
            return prefix + QStringLiteral("not enough memory");
        } catch (...) {
            return prefix + currentFailureText();
        }
    };
    run.loadedFile.reset();
    return {.status = QStringLiteral("FILE LOADING FAILED"),
            .restoredStatus = {},
            .messages = {},
            .failure = reason()};
}
