// Fuzzes the whole conversion differentially: arbitrary bytes as an export are
// read, completed with form texts taken from the same bytes and written, both by
// the converter and by the plain QString reference beside it; any difference in
// the document, the messages, the failure or the written bytes is a fault.
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "header_completion.h"
#include "reference_conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "differs from the reference: %s\n", what);
        std::abort();
    }
}

// The form's nine texts: the export's first nine lines, so the fuzzer steers both.
FormValues formFrom(const QByteArray &bytes)
{
    QStringList lines = referenceSplit(QString::fromUtf8(bytes)).mid(0, 9);
    while (lines.size() < 9)
        lines << QString();
    return {.club = lines[0],
            .assist = lines[1],
            .mode = lines[2],
            .power = lines[3],
            .band = lines[4],
            .gridLocator = lines[5],
            .catOp = lines[6],
            .trans = lines[7],
            .operators = lines[8]};
}

// What a completion does to a header, and the messages and failure it gives.
QString complete(QHash<QString, QStringList> &hdr, const FormValues &form, QStringList &messages)
{
    LogDocument doc;
    doc.hdr = hdr;
    QString error;
    try {
        amendHdr(doc, form, [&messages](const QString &m) { messages << m; });
    } catch (const CompletionError &e) {
        error = QString::fromUtf8(e.what());
    }
    hdr = doc.hdr;
    return error;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fn = QStringLiteral("/logs/export%1.log");
    ReferenceRead expected = referenceRead(bytes, fn);

    LogDocument doc;
    QStringList messages;
    QString error;
    try {
        procContent(bytes, fn, doc, [&messages](const QString &m) { messages << m; });
    } catch (const ReadError &e) {
        error = QString::fromUtf8(e.what());
    }
    check(error == expected.error, "read failure");
    check(messages == expected.messages, "read messages");
    check(doc.sol == expected.sol, "start line");
    check(doc.hdr == expected.hdr, "header");
    check(doc.cb == expected.cb, "created-by line");
    check(qsoLines(doc) == expected.qso, "QSO lines");
    check(doc.eol == expected.eol, "end line");
    if (!error.isEmpty())
        return 0;

    // The completion is shared code; it runs here so that the writer sees
    // completed headers too.
    const FormValues form = formFrom(bytes);
    QStringList completionMessages;
    const QString completionError = complete(doc.hdr, form, completionMessages);
    QStringList expectedCompletionMessages;
    check(complete(expected.hdr, form, expectedCompletionMessages) == completionError,
          "completion failure");
    check(completionMessages == expectedCompletionMessages, "completion messages");

    for (const bool rewrite : {true, false}) {
        QByteArray written;
        writeLogContent(QString(), doc, rewrite, [&written](QByteArrayView b) { written += b; });
        check(written == referenceWrite(expected, rewrite), "written log");
    }
    return 0;
}
