// The converter's one window: the form, the two commands' buttons, the status
// line, the message list and the instructions panel, with the run's state.
#pragma once

#include "log_document.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The form's vocabulary: a choice box's text is valid only when it is one of these exactly.
inline const QStringList assistValues = {QStringLiteral("ASSISTED"),
                                         QStringLiteral("NON-ASSISTED")};
inline const QStringList modeValues = {QStringLiteral("CW"),  QStringLiteral("DIGI"),
                                       QStringLiteral("FM"),  QStringLiteral("RTTY"),
                                       QStringLiteral("SSB"), QStringLiteral("MIXED")};
inline const QStringList powerValues = {QStringLiteral("HIGH"), QStringLiteral("LOW"),
                                        QStringLiteral("QRP")};
inline const QStringList bandValues = {QStringLiteral("6M"), QStringLiteral("2M"),
                                       QStringLiteral("432"), QStringLiteral("1.2G")};
inline const QStringList catOpValues = {QStringLiteral("SINGLE-OP"), QStringLiteral("MULTI-OP")};
inline const QStringList transValues = {QStringLiteral("ONE"), QStringLiteral("TWO"),
                                        QStringLiteral("LIMITED"), QStringLiteral("UNLIMITED"),
                                        QStringLiteral("SWL")};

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

    LogDocument doc;
    std::optional<QString> loadedFile; // none before a Load; empty after a cancelled one
    bool saved = false;
    QString status;       // the status line's whole text, which the label may show cut
    QString statusReason; // why the last command failed, where the status line tells it
    // What the status line said before a Save that failed; none once one succeeds.
    std::optional<QString> statusBeforeFailedSave;

    FileDialog askOpenFile;
    FileDialog askSaveFile;

    std::unique_ptr<QWidget> root;
    QPushButton *load = nullptr;
    QLineEdit *eClub = nullptr;
    QComboBox *cbxAssist = nullptr;
    QComboBox *cbxMode = nullptr;
    QComboBox *cbxBand = nullptr;
    QComboBox *cbxPower = nullptr;
    QLabel *message = nullptr;
    QLineEdit *eGL = nullptr;
    QComboBox *cbxCatOp = nullptr;
    QComboBox *cbxTrans = nullptr;
    QLineEdit *eOp = nullptr;
    QPushButton *save = nullptr;
    QListWidget *msgs = nullptr;
    QPlainTextEdit *T = nullptr;
    // What a screen reader speaks of each command's outcome.
    QWidget *spokenOutcome = nullptr;
};

// Builds the window into w.root and wires its buttons to the commands.
void buildWindow(ConverterWindow &w);

// Position of text among a choice box's listed values, or -1.
inline qsizetype choicePosition(const QStringList &listed, const QString &text)
{
    return listed.indexOf(text);
}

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
