// The log document: one contest log in memory from a Load to the next, and the
// fixed values that reading, completing and writing it share.
#pragma once

#include "build_info.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// Upper-case the form's values on the way into the header (the export's lines
// are always upper-cased).
inline constexpr bool upperCaseInput = true;

inline const QString converterVersion = QStringLiteral(PELTRO_VERSION);

// Appended to the export's created-by line so the log shows it passed through here.
inline const QString converterSignature =
    QStringLiteral("Converted by ZEFTU PELTRO_conv. ") + converterVersion;

struct LogDocument
{
    QString startLine;
    QHash<QString, QStringList> header; // header tag -> values, each as read after the first colon
    QString createdByLine;              // created-by line with the converter signature
    QByteArray qso;                     // QSO lines and the empty lines among them, see below
    QString endLine;
};

// The QSO lines stay in UTF-8 as read, each followed by '\n' (no line holds
// one): a log of a million QSO lines then takes little more memory than its
// export, and the writer copies them out in large pieces.

// Receives each entry for the message list.
using Report = std::function<void(const QString &)>;
