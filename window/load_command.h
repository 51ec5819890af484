// The Load button's handler: asks for an export file and shows what reading
// it gave.
#pragma once

#include <QStringList>

struct ConverterWindow;

// The file-type filters of the open and save dialogs; the first is selected.
inline const QStringList fileTypeFilters = {QStringLiteral("all files (*)"),
                                            QStringLiteral("log files (*.log)"),
                                            QStringLiteral("text files (*.txt)")};

// The filters as the file dialogs take them.
QString fileDialogFilters();

void loadFile(ConverterWindow &w);
