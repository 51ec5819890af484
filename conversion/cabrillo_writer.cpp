// The Cabrillo writer: band-label rewriting and the atomic write of the converted log.
#include "cabrillo_writer.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <array>

namespace {

struct BandRewrite
{
    QRegularExpression pattern;
    QString replacement;
};

const std::array<BandRewrite, 4> &bandRewrites()
{
    static const std::array<BandRewrite, 4> rewrites = {{
        {QRegularExpression(QStringLiteral("2\\.4G ")), QStringLiteral("2.3G ")},
        {QRegularExpression(QStringLiteral("3\\.3G ")), QStringLiteral("3.4G ")},
        {QRegularExpression(QStringLiteral("5\\.6G ")), QStringLiteral("5.7G ")},
        {QRegularExpression(QStringLiteral("([0-9]{2,3})\\.G ")), QStringLiteral(" \\1G ")},
    }};
    return rewrites;
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw WriteError((path + QStringLiteral(": ") + reason).toStdString());
}

} // namespace

QString rewriteBands(const QString &line)
{
    QString result = line;
    for (const BandRewrite &rewrite : bandRewrites())
        result.replace(rewrite.pattern, rewrite.replacement);
    return result;
}

void writeLog(const QString &path, const LogDocument &doc, bool rewriteLabels)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        fail(path, file.errorString());

    // Lines are encoded into one buffer that goes to the file in large pieces.
    // Throwing leaves the QSaveFile uncommitted, so its destructor discards the
    // new content and a file already at path stays as it was.
    constexpr qsizetype flushSize = 1 << 16;
    QStringEncoder encoder(QStringEncoder::System);
    QByteArray buffer;
    qsizetype lineNumber = 0;
    const auto flush = [&] {
        // A short write (a full disk, a size limit) must fail the save, not truncate it.
        if (file.write(buffer) != buffer.size())
            fail(path, file.errorString());
        buffer.clear();
    };
    const auto line = [&](QStringView text) {
        ++lineNumber;
        buffer += encoder.encode(text);
        buffer += '\n'; // the Text mode of the file makes it CR LF where that is the rule
        if (encoder.hasError())
            fail(path, QStringLiteral("line %1 holds a character that the system encoding "
                                      "cannot represent")
                           .arg(lineNumber));
        if (buffer.size() >= flushSize)
            flush();
    };

    line(doc.sol);
    for (const QString &tag : hdrlist) {
        for (const QString &value : doc.hdr.value(tag))
            line(tag + u':' + value);
    }
    line(doc.cb);
    for (const QString &qso : doc.qso) {
        if (!qso.isEmpty())
            line(rewriteLabels ? rewriteBands(qso) : qso);
    }
    line(doc.eol);
    flush();
    if (!file.commit())
        fail(path, file.errorString());
}
