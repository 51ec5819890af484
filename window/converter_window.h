// The converter's one window: the form, the two commands' buttons, the status
// line, the message list and the instructions panel, with the run's state.
#pragma once

#include "form_choices.h"
#include "run_state.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// Shows a file dialog and returns the chosen path, or an empty text on cancel.
// Tests put their own answer here in place of the real dialog.
using FileDialog = std::function<QString(QWidget *parent, const QString &title,
                                         const QString &folder, const QString &filters)>;

struct ConverterWindow
{
    ConverterWindow();
    ~ConverterWindow();
    ConverterWindow(const ConverterWindow &) = delete;
    ConverterWindow &operator=(const ConverterWindow &) = delete;

    RunState run;
    QString status;       // the status line's whole text, which the label may show cut
    QString statusReason; // why the last command failed, where the status line tells it

    FileDialog askOpenFile;
    FileDialog askSaveFile;

    std::unique_ptr<QWidget> root;
    QPushButton *loadButton = nullptr;
    QLineEdit *clubEntry = nullptr;
    QComboBox *assistedChoice = nullptr;
    QComboBox *modeChoice = nullptr;
    QComboBox *bandChoice = nullptr;
    QComboBox *powerChoice = nullptr;
    QLabel *statusLine = nullptr;
    QLineEdit *gridLocatorEntry = nullptr;
    QComboBox *operatorCategoryChoice = nullptr;
    QComboBox *transmitterCategoryChoice = nullptr;
    QLineEdit *operatorsEntry = nullptr;
    QPushButton *saveButton = nullptr;
    QListWidget *messageList = nullptr;
    QPlainTextEdit *instructionsPanel = nullptr;
    // What a screen reader speaks of each command's outcome.
    QWidget *spokenOutcome = nullptr;
};

// What the window's two buttons run, each under the run's catch-all.
struct ButtonCommands
{
    void (*load)(ConverterWindow &);
    void (*save)(ConverterWindow &);
};

// Builds the window into w.root, its buttons wired to commands.
void buildWindow(ConverterWindow &w, const ButtonCommands &commands);

// Replaces the status line's text with a command's outcome, which a screen
// reader then speaks, the reason of a failure with it. A text wider than the
// status line's column is shown cut in the middle, so that no text moves a
// control or widens the window; its tooltip and its description for screen
// readers hold what the line does not show: the cut text whole, and the reason.
void setStatus(ConverterWindow &w, const QString &text, const QString &reason = QString());
// Puts an earlier text back on the status line, silently: it is no new outcome.
void restoreStatus(ConverterWindow &w, const QString &text);
// The status line's whole text, as last given to setStatus.
QString statusText(const ConverterWindow &w);
void appendMessage(ConverterWindow &w, const QString &text);
// Each entry reported to it goes to the message list at once.
Report messageReport(ConverterWindow &w);
// A command's outcome on the status line, then its entries in the message list.
void showOutcome(ConverterWindow &w, const CommandOutcome &outcome);
// Appends a report that is a command's whole outcome, which a screen reader
// then speaks: a Save's success, which leaves the status line as it was.
void appendOutcome(ConverterWindow &w, const QString &text);

// Shows the busy cursor while a command reads or writes, and restores it
// however the command ends.
struct BusyCursor
{
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
