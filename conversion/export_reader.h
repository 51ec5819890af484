// Reads a contest logger's Cabrillo export into a LogDocument.
#pragma once

#include "export_file.h"
#include "log_document.h"

#include <QByteArray>

// Fills doc (expected empty) from content, the whole of the export at path in the
// system encoding, and reports the line and QSO counts; path only names the export
// in the messages. Throws ReadError, leaving in doc what was stored before the failure,
// or nothing when the content does not decode.
void decodeAndSortExport(QByteArray content, const QString &path, LogDocument &doc,
                         const Report &report);

// Reads the export at path whole and hands it to decodeAndSortExport. Anything but a
// regular file (a folder, a named pipe, a device) is refused without waiting on it.
void readExportFile(const QString &path, LogDocument &doc, const Report &report);
