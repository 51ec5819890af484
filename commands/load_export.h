// The Load command's rules without its dialog: the previous log goes before
// the dialog opens, and the export named by the dialog's answer is read into
// the log document.
#pragma once

#include "run_state.h"

// Before the open dialog: the previous log goes, so that a cancelled dialog
// leaves nothing to save.
void startLoad(RunState &run);

// After the open dialog: path is its answer, empty when the operator
// cancelled. The reader's counts go to report as it reads.
CommandOutcome loadExport(RunState &run, const QString &path, const Report &report);

// Inside a handler of any exception: the outcome of a Load of path that it
// stopped, whether in the dialog or in the reading. The partly read log stays
// but cannot be saved without a loaded path.
CommandOutcome failedLoad(RunState &run, const QString &path);
