// The program's run around the window: each command under a catch-all, the
// "Exception" box for a failure that no command handles, and the reporting of
// a start that cannot open the window.
#pragma once

#include <QString>
#include <functional>

struct ConverterWindow;
class QWidget;

// Runs a command; a failure of any kind that it does not handle itself is
// shown in the "Exception" box and then ends the event loop with status 1.
void runCommand(ConverterWindow &w, void (*command)(ConverterWindow &));

// The modal error box for a failure that no command handles.
void showException(QWidget *parent, const QString &text);

// After a modal dialog of parent's has closed: parent is the active window
// again, so that its controls are told of the focus.
void reactivateAfterDialog(QWidget *parent);

// Inside a handler of any exception: the failure's own text, or a plain phrase
// for a failure that carries none.
QString currentFailureText();

// The run from building the window to the end of its event loop, under one
// catch-all that shows any escaping failure in the "Exception" box. Returns the
// program's exit status: 0 after the operator closes the window, 1 after a failure.
int runWindow(ConverterWindow &w, const std::function<void(ConverterWindow &)> &build);

// Start-up reporting, installed before the application object exists: a fatal
// message then means that no display could be opened, which ends the program
// with one clear line and status 1; Qt's other complaints are held back so that
// they do not bury that line.
void holdStartupMessages();
// Once the application object exists: shows what was held back, and from then
// on every message, a fatal one included, keeps its own text.
void releaseStartupMessages();
