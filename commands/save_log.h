// The Save command's rules without its dialog: the refusals in their fixed
// order, the completion and write of the converted log, and the saved flag.
#pragma once

#include "header_completion.h"
#include "run_state.h"

// Before the save dialog: the outcome of the first refusal, in the fixed order
// (no export loaded, the choice boxes, the entries, then a log already saved),
// or none when the dialog may open.
std::optional<CommandOutcome> checkSave(RunState &run, const FormValues &form);

// After the save dialog: path is its answer, empty when the operator cancelled.
// Completes a copy of the loaded log from form and writes it to path; the
// completion's entries go to report as it makes them. statusShown is the status
// line's text as the Save found it, put back by a later success when this one
// fails. Expects a form that checkSave lets through.
CommandOutcome saveLog(RunState &run, const FormValues &form, const QString &path,
                       const QString &statusShown, const Report &report);
