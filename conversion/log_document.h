// The log document: one contest log in memory from a Load to the next, and the
// fixed values that reading, completing and writing it share.
#pragma once

#include "build_info.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

inline const QString prog_vsn = QStringLiteral(PELTRO_VERSION);

// Appended to the export's created-by line so the log shows it passed through here.
inline const QString convprog = QStringLiteral("Converted by ZEFTU PELTRO_conv. ") + prog_vsn;

struct LogDocument
{
    QString sol;                     // start line
    QHash<QString, QStringList> hdr; // header tag -> values, each as read after the first colon
    QString cb;                      // created-by line with the converter signature
    QByteArray qso;                  // QSO lines and the empty lines among them, see below
    QString eol;                     // end line
};

// The QSO lines stay in UTF-8 as read, each followed by '\n' (no line holds
// one): a log of a million QSO lines then takes little more memory than its
// export, and the writer copies them out in large pieces.

// Receives each entry for the message list.
using Report = std::function<void(const QString &)>;
