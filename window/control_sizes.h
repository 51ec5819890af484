// The controls' sizes in characters and lines of their own font, kept through
// later changes of that font or of the style.
#pragma once

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QWidget;

// An entry or a choice box just wide enough for 32 characters.
void sizeEntry(QLineEdit *edit);
void sizeChoice(QComboBox *box);
// The message list: 80 characters by ten entries.
void sizeMessageList(QListWidget *list);
// The instructions panel: 80 characters by twenty lines.
void sizeInstructionsPanel(QPlainTextEdit *panel);
// Calls refit after each change of window's font or style, once the controls
// inside it have been measured again.
void refitOnChange(QWidget *window, std::function<void()> refit);
