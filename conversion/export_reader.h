// Reads a contest logger's Cabrillo export into a LogDocument.
#pragma once

#include "log_document.h"

#include <QList>
#include <QStringView>
#include <stdexcept>

// A read that could not go on: the file is unreadable, undecodable or malformed.
struct ReadError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Splits text on every Unicode line boundary (CR LF counting once); the
// terminators are dropped and a final one adds no empty line.
QList<QStringView> splitLines(QStringView text);

// Fills doc (expected empty) from the export at fn and reports the line and QSO
// counts. Throws ReadError, leaving in doc what was stored before the failure.
void procFile(const QString &fn, LogDocument &doc, const Report &report);
