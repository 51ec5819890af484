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

// How a large export is read: from threadedFrom bytes on, in pieces of
// pieceSize bytes on a thread of its own, with the sort of its lines behind the
// read on the calling thread; a smaller one is read whole first, as below
// some 16 MiB the second thread and its hand-overs cost as much as they save.
struct ReadPacing
{
    qsizetype threadedFrom = qsizetype(16) << 20;
    qsizetype pieceSize = qsizetype(1) << 20;
};

// Reads the export at path and sorts it as decodeAndSortExport does, with the
// same document, reports and failures; a failure of the read comes before any
// of the sort. Anything but a regular file (a folder, a named pipe, a device)
// is refused without waiting on it.
void readExportFile(const QString &path, LogDocument &doc, const Report &report,
                    const ReadPacing &pacing = {});
