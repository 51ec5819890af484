// The log document: one contest log in memory from a Load to the next, and the
// fixed values that reading, completing and writing it share.
#pragma once

#include "build_info.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// Upper-case the export's lines and the form's values on the way into the header.
inline constexpr bool convcase = true;

inline const QString prog_vsn = QStringLiteral(PELTRO_VERSION);

// Appended to the export's created-by line so the log shows it passed through here.
inline const QString convprog = QStringLiteral("Converted by ZEFTU PELTRO_conv. ") + prog_vsn;

struct LogDocument
{
    QString sol;                     // start line
    QHash<QString, QStringList> hdr; // header tag -> values, each as read after the first colon
    QString cb;                      // created-by line with the converter signature
    QStringList qso;                 // QSO lines and the empty lines among them
    QString eol;                     // end line
};

// Receives each entry for the message list.
using Report = std::function<void(const QString &)>;
