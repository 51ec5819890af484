// Fuzzes the whole conversion: arbitrary bytes as an export, read, completed
// with form texts taken from the same bytes, and written; the written file
// must hold exactly the lines the document calls for, QSO lines keeping their length.
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "header_completion.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// The form's nine texts: the export's first nine lines, so the fuzzer steers both.
FormValues formFrom(const QString &text)
{
    QStringList lines;
    for (QStringView line : splitLines(text)) {
        if (lines.size() == 9)
            break;
        lines << line.toString();
    }
    while (lines.size() < 9)
        lines << QString();
    return {lines[0], lines[1], lines[2], lines[3], lines[4],
            lines[5], lines[6], lines[7], lines[8]};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("export.log"));
    const QString out = dir.filePath(QStringLiteral("converted.log"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(in);
        check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    LogDocument doc;
    qsizetype reports = 0;
    try {
        procFile(in, doc, [&reports](const QString &) { ++reports; });
    } catch (const ReadError &) {
        check(reports <= 1);
        return 0;
    }
    check(reports == 2);

    try {
        amendHdr(doc, formFrom(QString::fromUtf8(bytes)), [](const QString &) {});
    } catch (const CompletionError &) {
        // A header that cannot be completed is still written as far as it went.
    }
    writeLog(out, doc);

    QFile file(out);
    check(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    check(written.endsWith(u'\n'));
    const QStringList lines = written.chopped(1).split(u'\n');

    qsizetype headerLines = 0;
    for (const QString &tag : hdrlist)
        headerLines += doc.hdr.value(tag).size();
    QStringList qso;
    for (const QString &line : std::as_const(doc.qso)) {
        if (!line.isEmpty())
            qso << line;
    }
    check(lines.size() == 3 + headerLines + qso.size());
    for (qsizetype i = 0; i < qso.size(); ++i)
        check(lines[2 + headerLines + i].size() == qso[i].size());
    return 0;
}
