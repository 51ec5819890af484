// Helpers shared by the test programs: a sample form and export, fixture files
// and a readable dump of a log document (and, through document_support.h, the
// builders of documents and exports).
#pragma once

#include "document_support.h"
#include "header_completion.h"
#include "log_document.h"
#include "system_encoding.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <optional>

// The platform's text line terminator, as the converted log ends its lines.
#ifdef Q_OS_WIN
inline constexpr char newline[] = "\r\n";
#else
inline constexpr char newline[] = "\n";
#endif

// The form as an operator fills it for a single-op entry on 1.2G, entries typed
// in lower case.
inline const FormValues sampleForm = {
    .club = QStringLiteral("Capital Radio Club"),
    .assisted = QStringLiteral("NON-ASSISTED"),
    .mode = QStringLiteral("SSB"),
    .power = QStringLiteral("LOW"),
    .band = QStringLiteral("1.2G"),
    .gridLocator = QStringLiteral("qf44nr"),
    .operatorCategory = QStringLiteral("SINGLE-OP"),
    .transmitterCategory = QStringLiteral("ONE"),
    .operators = QStringLiteral("vk1abc vk1xyz"),
};

// The eight reports of completing a header from sampleForm, in their order.
inline const QStringList sampleFormMessages = {
    QStringLiteral("Added to header: CLUB Value: Capital Radio Club"),
    QStringLiteral("Added to header: CATEGORY-MODE Value: SSB"),
    QStringLiteral("Added to header: CATEGORY-POWER Value: LOW"),
    QStringLiteral("Added to header: CATEGORY-ASSISTED Value: NON-ASSISTED"),
    QStringLiteral("Added to header: GRID-LOCATOR Value: qf44nr"),
    QStringLiteral("Added to header: OPERATORS Value: vk1abc vk1xyz"),
    QStringLiteral("Added to header: CATEGORY-OPERATOR Value: SINGLE-OP"),
    QStringLiteral("Added to header: CATEGORY-TRANSMITTER Value: ONE"),
};

// form with one field changed, as in with(sampleForm, &FormValues::mode, "ssb").
inline FormValues with(FormValues form, QString FormValues::*field, const QString &text)
{
    form.*field = text;
    return form;
}

// An export with everything the completion needs, whose band category ALL it
// leaves alone.
inline const QByteArray sampleExport = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nCATEGORY-BAND: ALL\n"
                                       "ADDRESS: 1 MAIN ST\nADDRESS: CANBERRA\nADDRESS: ACT 2600\n"
                                       "CREATED-BY: Logger 4.15\nQSO: 1\nEND-OF-LOG:\n";

// Rows and fixtures are written in UTF-8. Where the system encoding is a code
// page other than UTF-8, an export holds that code page's bytes instead:
// nullopt when the code page cannot hold the text.
inline std::optional<QByteArray> inSystemEncoding(const QByteArray &utf8)
{
    if (!systemEncodingIsUtf8())
        return utf8ToCodePage(utf8);
    return utf8;
}

// Makes folder the working directory, where the dialogs start and a name given
// without a folder lands, until it goes out of scope; entered says whether it could.
struct WorkingFolder
{
    explicit WorkingFolder(const QString &folder)
        : before(QDir::currentPath()), entered(QDir::setCurrent(folder))
    {}
    ~WorkingFolder()
    {
        if (entered)
            QDir::setCurrent(before);
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;
    const QString before;
    const bool entered;
};

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything in a folder, hidden files, pipes and devices too, sorted by name
// whatever the letter case.
inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase);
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
    if (!doc.startLine.isEmpty())
        out << QStringLiteral("startLine [") + doc.startLine + u']';
    QStringList tags = doc.header.keys();
    // Sorted as the whole entries sort, so tests may sort their expected entries.
    std::sort(tags.begin(), tags.end(),
              [](const QString &a, const QString &b) { return a + u']' < b + u']'; });
    for (const QString &tag : tags) {
        for (const QString &value : doc.header.value(tag))
            out << QStringLiteral("header [") + tag + QStringLiteral("] [") + value + u']';
    }
    if (!doc.createdByLine.isEmpty())
        out << QStringLiteral("createdByLine [") + doc.createdByLine + u']';
    for (const QString &line : qsoLines(doc))
        out << QStringLiteral("qso [") + line + u']';
    if (!doc.endLine.isEmpty())
        out << QStringLiteral("endLine [") + doc.endLine + u']';
    return out;
}

Q_DECLARE_METATYPE(LogDocument)
