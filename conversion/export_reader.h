// Reads a contest logger's Cabrillo export into a LogDocument.
#pragma once

#include "log_document.h"

#include <QByteArray>
#include <stdexcept>

// A read that could not go on: the file is unreadable, undecodable or malformed.
struct ReadError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Fills doc (expected empty) from content, the whole of the export at fn in the
// system encoding, and reports the line and QSO counts; fn only names the export
// in the messages. Throws ReadError, leaving in doc what was stored before the failure.
void procContent(QByteArray content, const QString &fn, LogDocument &doc, const Report &report);

// The whole of the regular file at fn, every byte of it: a read error, or a
// file that ends before its size or goes on past it, throws ReadError, and so
// does anything but a regular file, without waiting on it.
QByteArray readExport(const QString &fn);

// Reads the export at fn whole and hands it to procContent. Anything but a
// regular file (a folder, a named pipe, a device) is refused without waiting on it.
void procFile(const QString &fn, LogDocument &doc, const Report &report);
