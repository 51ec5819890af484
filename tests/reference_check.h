// Runs one export and one form through the converter and through the plain
// reference beside it, and names what differs: the document read, the messages,
// a failure, the completed header or the bytes written.
#pragma once

#include "cabrillo_writer.h"
#include "document_support.h"
#include "export_reader.h"
#include "header_completion.h"
#include "reference_conversion.h"

namespace reference {

// The completion is shared code; it runs on both headers so that the writers
// see completed headers too. Returns the failure's message, empty for none.
inline QString complete(QHash<QString, QStringList> &header, const FormValues &form,
                        QStringList &messages)
{
    LogDocument doc;
    doc.header = header;
    QString error;
    try {
        completeHeader(doc, form, [&messages](const QString &m) { messages << m; });
    } catch (const CompletionError &e) {
        error = QString::fromUtf8(e.what());
    }
    header = doc.header;
    return error;
}

// What differs between the converter and the reference for the export bytes
// (in UTF-8) completed with form: empty when nothing does.
inline QString difference(const QByteArray &bytes, const FormValues &form)
{
    const QString path = QStringLiteral("/logs/export%1.log");
    ReferenceRead expected = referenceRead(bytes, path);

    LogDocument doc;
    QStringList messages;
    QString error;
    try {
        decodeAndSortExport(bytes, path, doc, [&messages](const QString &m) { messages << m; });
    } catch (const ReadError &e) {
        error = QString::fromUtf8(e.what());
    }
    if (error != expected.error)
        return QStringLiteral("read failure");
    if (messages != expected.messages)
        return QStringLiteral("read messages");
    if (doc.startLine != expected.startLine)
        return QStringLiteral("start line");
    if (doc.header != expected.header)
        return QStringLiteral("header");
    if (doc.createdByLine != expected.createdByLine)
        return QStringLiteral("created-by line");
    if (qsoLines(doc) != expected.qso)
        return QStringLiteral("QSO lines");
    if (doc.endLine != expected.endLine)
        return QStringLiteral("end line");
    if (!error.isEmpty())
        return {};

    QStringList completionMessages;
    QStringList expectedCompletionMessages;
    const QString completionError = complete(doc.header, form, completionMessages);
    if (complete(expected.header, form, expectedCompletionMessages) != completionError)
        return QStringLiteral("completion failure");
    if (completionMessages != expectedCompletionMessages)
        return QStringLiteral("completion messages");

    // As a save writes it, and on two threads in tiny pieces, so that even a
    // small log is cut at nearly every line.
    const ContentPacing pacings[] = {{}, {64, 0}};
    const QByteArray expectedBytes = referenceWrite(expected);
    for (const ContentPacing &pacing : pacings) {
        const QByteArray written = writtenContent(doc, pacing);
        if (written != expectedBytes && pacing.twoThreadsFrom > 0)
            return QStringLiteral("written log");
        if (written != expectedBytes)
            return QStringLiteral("written log on two threads in pieces of %1 bytes")
                .arg(pacing.pieceSize);
    }
    return {};
}

} // namespace reference
