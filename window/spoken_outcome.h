// What a screen reader says of a command's outcome without moving the focus:
// an object of the notification role, shown once per outcome with the outcome
// as its name. Orca speaks such an object when it appears, where it passes over
// a changed label, status bar or alert.
#pragma once

class QString;
class QWidget;

// Creates the notification inside window, hidden, taking neither room, mouse
// nor focus.
QWidget *outcomeNotification(QWidget *window);

// Shows the notification anew with text as its name: at once where the window
// has the focus, else 0.3 s after the focus comes back, or after 0.5 s if it
// has not come back by then. A newer outcome replaces one still waiting.
// Nothing is said while the window is hidden, so a window that is still being
// built stays silent.
void speakOutcome(QWidget *notification, const QString &text);
