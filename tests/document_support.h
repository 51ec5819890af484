// Building and reading log documents and exports outside the converter, for
// the tests, the benchmarks and the fuzz targets: nothing here is the
// program's own. Needs Qt Core alone.
#pragma once

#include "cabrillo_writer.h"
#include "line_splitter.h"
#include "log_document.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>

// The document's QSO lines hold each line followed by '\n'.
inline qsizetype qsoCount(const LogDocument &doc)
{
    return std::count(doc.qso.cbegin(), doc.qso.cend(), '\n');
}

inline QStringList qsoLines(const LogDocument &doc)
{
    QStringList lines = QString::fromUtf8(doc.qso).split(u'\n');
    lines.removeLast();
    return lines;
}

inline void appendQso(LogDocument &doc, QStringView line)
{
    doc.qso += line.toUtf8();
    doc.qso += '\n';
}

// The lines of UTF-8 text without their terminators, as the reader finds them;
// a final terminator adds no empty line. Empty when the text is not strict UTF-8.
inline QList<QByteArray> splitLines(QByteArray text)
{
    QList<QByteArray> lines;
    for (qsizetype start = 0; start < text.size();) {
        const LineScan scan = scanLine(text.data(), text.size(), start, nullptr);
        if (!scan.valid)
            return {};
        lines.append(text.sliced(start, scan.end - start));
        start = scan.next;
    }
    return lines;
}

// The converted log's content as writeLogContent makes it of doc, whole.
inline QByteArray writtenContent(const LogDocument &doc, const ContentPacing &pacing = {})
{
    QByteArray written;
    writeLogContent(
        QString(), doc, [&written](QByteArrayView piece) { written += piece; }, pacing);
    return written;
}

// text with its band labels rewritten as the writer writes a QSO line: each
// of its parts between '\n's (which no QSO line holds, and no label reaches
// over) through a document of its own.
inline QString rewriteBands(const QString &text)
{
    QStringList parts = text.split(u'\n');
    for (QString &part : parts) {
        if (part.isEmpty())
            continue; // the writer leaves empty QSO lines out
        LogDocument doc;
        appendQso(doc, part);
        const QByteArray written = writtenContent(doc);
        // The start and created-by lines before it and the end line after it are empty.
        part = QString::fromUtf8(written.sliced(2, written.size() - 4));
    }
    return parts.join(u'\n');
}

// The QSO line of the exports that tests build, 73 bytes long.
inline constexpr char sampleQsoLine[] =
    "QSO: 144000 PH 2024-11-23 0102 VK1ABC 59 001 QF44NR VK2XYZ 59 001 QF56OD";

// An export: header (from its start line on, each line with its end), then n
// QSO lines, each appended to the export by appendLine(export, i), and the end
// line, each ended by lineEnd.
template <typename AppendLine>
QByteArray exportWithQsoLines(QByteArrayView header, qsizetype n, AppendLine appendLine,
                              QByteArrayView lineEnd = "\n")
{
    QByteArray out;
    out.reserve(header.size() + n * (qsizetype(sizeof sampleQsoLine) + 24) + 16);
    out += header;
    for (qsizetype i = 0; i < n; ++i) {
        appendLine(out, i);
        out += lineEnd;
    }
    out += "END-OF-LOG:";
    out += lineEnd;
    return out;
}

// The same with n copies of sampleQsoLine, lines ended by '\n'.
inline QByteArray exportWithQsoLines(QByteArrayView header, qsizetype n)
{
    return exportWithQsoLines(header, n, [](QByteArray &out, qsizetype) { out += sampleQsoLine; });
}
