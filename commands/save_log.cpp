// The Save command's rules: what refuses a Save before its dialog, what a
// Save that fails reports, and what a success puts back on the status line.
#include "save_log.h"

#include "cabrillo_writer.h"
#include "failure_text.h"
#include "form_choices.h"

#include <new>
#include <utility>

namespace {

// The first refusal of the form and the state, or none.
std::optional<QString> refusal(const RunState &run, const FormValues &form)
{
    if (!run.loadedFile || run.loadedFile->isEmpty())
        return QStringLiteral("please select an input file");
    if (!assistedValues.contains(form.assisted))
        return QStringLiteral("please fill in assist box with acceptable value");
    if (!modeValues.contains(form.mode))
        return QStringLiteral("please fill in mode box with acceptable value");
    if (!powerValues.contains(form.power))
        return QStringLiteral("please fill in power box with acceptable value");
    if (!operatorCategoryValues.contains(form.operatorCategory))
        return QStringLiteral("please fill in operator category box with acceptable value");
    if (!transmitterCategoryValues.contains(form.transmitterCategory))
        return QStringLiteral("please fill in transmitter category box with acceptable value");
    if (!bandValues.contains(form.band) && form.operatorCategory == u"SINGLE-OP")
        return QStringLiteral("please fill in band box with acceptable value if SINGLE-OP");
    // Pasted text can bring line breaks and control characters that would add
    // lines of their own to the header: the operator removes them, rather than
    // the Save changing what was typed.
    const std::pair<const QString *, const char *> entries[] = {
        {&form.club, "club"},
        {&form.gridLocator, "grid locator"},
        {&form.operators, "operator call signs"}};
    for (const auto &[text, box] : entries) {
        if (holdsLineBreakOrControl(*text))
            return QStringLiteral("please remove the line break or control character from %1 box")
                .arg(QLatin1StringView(box));
    }
    if (run.saved)
        return QStringLiteral("already saved please load new file");
    return std::nullopt;
}

// Inside a handler: why a Save that got its output name went no further.
QString saveFailure(const QString &path)
{
    try {
        throw;
    } catch (const CompletionError &e) {
        return QString::fromUtf8(e.what());
    } catch (const WriteError &e) {
        return QStringLiteral("SAVE FAILED: ") + QString::fromUtf8(e.what());
    } catch (const std::bad_alloc &) {
        return QStringLiteral("SAVE FAILED: ") + path + QStringLiteral(": not enough memory");
    } catch (...) {
        return QStringLiteral("SAVE FAILED: ") + path + QStringLiteral(": ") + currentFailureText();
    }
}

} // namespace

std::optional<CommandOutcome> checkSave(RunState &run, const FormValues &form)
{
    const std::optional<QString> refused = refusal(run, form);
    if (!refused)
        return std::nullopt;
    // The refusal is the latest word: a later success leaves it on the status line.
    run.statusBeforeFailedSave.reset();
    return CommandOutcome{.status = refused, .restoredStatus = {}, .messages = {}, .failure = {}};
}

CommandOutcome saveLog(RunState &run, const FormValues &form, const QString &path,
                       const QString &statusShown, const Report &report)
{
    if (path.isEmpty())
        return {};
    // The completion works on a copy, so that a Save that stops leaves the
    // loaded log as read and can be tried again without a new Load.
    try {
        LogDocument completed = run.doc;
        completeHeader(completed, form, report);
        writeLog(path, completed);
    } catch (...) {
        if (!run.statusBeforeFailedSave)
            run.statusBeforeFailedSave = statusShown;
        // The status line may show the reason cut; the message list keeps it whole.
        const QString failure = saveFailure(path);
        return {.status = failure, .restoredStatus = {}, .messages = {failure}, .failure = failure};
    }
    run.saved = true;
    // The failures are over: the status line says again what it said before them.
    return {.status = {},
            .restoredStatus = std::exchange(run.statusBeforeFailedSave, std::nullopt),
            .messages = {QStringLiteral("DATA SAVED TO: ") + path},
            .failure = {}};
}
