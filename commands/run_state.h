// The state that the Load and Save commands share for the whole run, and the
// outcome of one command as the window shows it.
#pragma once

#include "log_document.h"

#include <QString>
#include <QStringList>
#include <optional>

struct RunState
{
    LogDocument doc;
    std::optional<QString> loadedFile; // none before a Load; empty after a cancelled one
    bool saved = false;                // the loaded log has been written
    // What the status line said before a Save that failed; none once one
    // succeeds, and once another command has reported on the status line.
    std::optional<QString> statusBeforeFailedSave;
};

// What one command tells the operator.
struct CommandOutcome
{
    std::optional<QString> status; // the status line's new text; none leaves it as it was
    // An earlier text that the status line gets back once failures are over: no
    // news of its own, so nothing announces it.
    std::optional<QString> restoredStatus;
    QStringList messages;           // for the message list, after what the work reported
    std::optional<QString> failure; // why the command failed, whole; none when it did not
};
