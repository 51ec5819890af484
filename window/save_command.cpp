// The Save command: the form's checks in their fixed order, the save dialog,
// the header completion and the write of the converted log.
#include "save_command.h"

#include "cabrillo_writer.h"
#include "converter_window.h"
#include "header_completion.h"
#include "load_command.h"
#include "program_run.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <new>

namespace {

// The first refusal of the checks, or an empty text when the form may be saved.
QString refusal(const ConverterWindow &w)
{
    const auto invalid = [](const QComboBox *box, const QStringList &listed) {
        return choicePosition(listed, box->currentText()) < 0;
    };
    if (!w.loadedFile || w.loadedFile->isEmpty())
        return QStringLiteral("please select an input file");
    if (invalid(w.cbxAssist, assistValues))
        return QStringLiteral("please fill in assist box with acceptable value");
    if (invalid(w.cbxMode, modeValues))
        return QStringLiteral("please fill in mode box with acceptable value");
    if (invalid(w.cbxPower, powerValues))
        return QStringLiteral("please fill in power box with acceptable value");
    if (invalid(w.cbxCatOp, catOpValues))
        return QStringLiteral("please fill in operator category box with acceptable value");
    if (invalid(w.cbxTrans, transValues))
        return QStringLiteral("please fill in transmitter category box with acceptable value");
    if (invalid(w.cbxBand, bandValues) && w.cbxCatOp->currentText() == u"SINGLE-OP")
        return QStringLiteral("please fill in band box with acceptable value if SINGLE-OP");
    if (w.saved)
        return QStringLiteral("already saved please load new file");
    return {};
}

FormValues formValues(const ConverterWindow &w)
{
    return {
        .club = w.eClub->text(),
        .assist = w.cbxAssist->currentText(),
        .mode = w.cbxMode->currentText(),
        .power = w.cbxPower->currentText(),
        .band = w.cbxBand->currentText(),
        .gridLocator = w.eGL->text(),
        .catOp = w.cbxCatOp->currentText(),
        .trans = w.cbxTrans->currentText(),
        .operators = w.eOp->text(),
    };
}

// Why a Save that got its output name went no further, for the status line.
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

void saveFile(ConverterWindow &w)
{
    if (const QString refused = refusal(w); !refused.isEmpty()) {
        w.statusBeforeFailedSave.reset();
        setStatus(w, refused);
        return;
    }
    const QString path =
        w.askSaveFile(w.root.get(), QStringLiteral("Please select a file name for saving:"),
                      QDir::currentPath(), fileDialogFilters());
    if (path.isEmpty())
        return;

    // The completion works on a copy that replaces the loaded log only once the
    // file is written, so a Save that stops can be tried again without a new Load.
    LogDocument completed = w.doc;
    try {
        const BusyCursor busy;
        amendHdr(completed, formValues(w), [&w](const QString &text) { appendMessage(w, text); });
        writeLog(path, completed);
    } catch (...) {
        // A later success puts back what the status line said before the failures.
        if (!w.statusBeforeFailedSave)
            w.statusBeforeFailedSave = statusText(w);
        // The status line may show the reason cut; the message list keeps it whole.
        const QString failure = saveFailure(path);
        setStatus(w, failure);
        appendMessage(w, failure);
        return;
    }
    w.doc = std::move(completed);
    w.saved = true;
    if (w.statusBeforeFailedSave) {
        restoreStatus(w, *w.statusBeforeFailedSave);
        w.statusBeforeFailedSave.reset();
    }
    appendOutcome(w, QStringLiteral("DATA SAVED TO: ") + path);
}
