// Helpers shared by the test programs: fixture files and a readable dump of a log document.
#pragma once

#include "log_document.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>

// The platform's text line terminator, as the converted log ends its lines.
#ifdef Q_OS_WIN
inline constexpr char newline[] = "\r\n";
#else
inline constexpr char newline[] = "\n";
#endif

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// One entry per member and header value, tags sorted, values bracketed so that
// blanks at either end show.
inline QStringList dump(const LogDocument &doc)
{
    QStringList out;
    if (!doc.sol.isEmpty())
        out << QStringLiteral("sol [") + doc.sol + u']';
    QStringList tags = doc.hdr.keys();
    // Sorted as the whole entries sort, so tests may sort their expected entries.
    std::sort(tags.begin(), tags.end(),
              [](const QString &a, const QString &b) { return a + u']' < b + u']'; });
    for (const QString &tag : tags) {
        for (const QString &value : doc.hdr.value(tag))
            out << QStringLiteral("hdr [") + tag + QStringLiteral("] [") + value + u']';
    }
    if (!doc.cb.isEmpty())
        out << QStringLiteral("cb [") + doc.cb + u']';
    for (const QString &line : qsoLines(doc))
        out << QStringLiteral("qso [") + line + u']';
    if (!doc.eol.isEmpty())
        out << QStringLiteral("eol [") + doc.eol + u']';
    return out;
}

Q_DECLARE_METATYPE(LogDocument)
