// The Save button's handler: the form's texts as the Save reads them, the save
// dialog once the checks let it open, the busy cursor while the converted log
// is made and written, and the outcome on the status line and message list.
#include "save_command.h"

#include "converter_window.h"
#include "load_command.h"
#include "save_log.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

namespace {

FormValues formValues(const ConverterWindow &w)
{
    return {
        .club = w.clubEntry->text(),
        .assisted = w.assistedChoice->currentText(),
        .mode = w.modeChoice->currentText(),
        .power = w.powerChoice->currentText(),
        .band = w.bandChoice->currentText(),
        .gridLocator = w.gridLocatorEntry->text(),
        .operatorCategory = w.operatorCategoryChoice->currentText(),
        .transmitterCategory = w.transmitterCategoryChoice->currentText(),
        .operators = w.operatorsEntry->text(),
    };
}

} // namespace

void saveFile(ConverterWindow &w)
{
    if (const std::optional<CommandOutcome> refused = checkSave(w.run, formValues(w))) {
        showOutcome(w, *refused);
        return;
    }
    const QString path =
        w.askSaveFile(w.root.get(), QStringLiteral("Please select a file name for saving:"),
                      QDir::currentPath(), fileDialogFilters());
    CommandOutcome outcome;
    {
        const BusyCursor busy;
        outcome = saveLog(w.run, formValues(w), path, statusText(w), messageReport(w));
    }
    showOutcome(w, outcome);
}
