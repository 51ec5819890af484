// The conversion stated plainly over QString: Qt's decoder, a plain line
// splitter, QString::toUpper and the four regular expressions of the band
// labels. Read it first to learn what the reader and writer do; it is slow and
// exists so that tst_reference and the fuzz targets can check the fast
// reader and writer against it.
#pragma once

#include "build_info.h"
#include "code_points.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <array>

// The header tags a converted log holds, in its order, and the signature the
// created-by line gets: written out here again rather than taken from the
// converter, so that a fault in either shows as a difference.
inline const QStringList referenceTagOrder = {
    QStringLiteral("LOCATION"),
    QStringLiteral("CALLSIGN"),
    QStringLiteral("CLUB"),
    QStringLiteral("CONTEST"),
    QStringLiteral("CATEGORY-OPERATOR"),
    QStringLiteral("CATEGORY-ASSISTED"),
    QStringLiteral("CATEGORY-BAND"),
    QStringLiteral("CATEGORY-MODE"),
    QStringLiteral("CATEGORY-POWER"),
    QStringLiteral("CATEGORY-STATION"),
    QStringLiteral("CATEGORY-TIME"),
    QStringLiteral("CATEGORY-TRANSMITTER"),
    QStringLiteral("CLAIMED-SCORE"),
    QStringLiteral("OPERATORS"),
    QStringLiteral("NAME"),
    QStringLiteral("ADDRESS"),
    QStringLiteral("ADDRESS-CITY"),
    QStringLiteral("ADDRESS-STATE-PROVINCE"),
    QStringLiteral("ADDRESS-POSTALCODE"),
    QStringLiteral("ADDRESS-COUNTRY"),
    QStringLiteral("GRID-LOCATOR"),
    QStringLiteral("EMAIL"),
    QStringLiteral("SOAPBOX"),
};

inline const QString referenceSignature =
    QStringLiteral("Converted by ZEFTU PELTRO_conv. " PELTRO_VERSION);

struct ReferenceRead
{
    QString startLine;
    QHash<QString, QStringList> header;
    QString createdByLine;
    QStringList qso;
    QString endLine;
    QStringList messages;
    QString error;
};

inline bool referenceIsBoundary(char16_t c)
{
    return (c >= u'\n' && c <= u'\r') || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

inline QStringList referenceSplit(const QString &text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!referenceIsBoundary(c)) {
            line += text[i];
            continue;
        }
        lines << line;
        line.clear();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

inline ReferenceRead referenceRead(const QByteArray &bytes, const QString &path)
{
    ReferenceRead r;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        r.error = QStringLiteral("Cannot read %1: it is not valid text in the system encoding (%2)")
                      .arg(path, QString::fromLatin1(
                                     QStringConverter::nameForEncoding(QStringConverter::System)));
        return r;
    }
    const QStringList lines = referenceSplit(text);
    r.messages << QStringLiteral("Read %1 lines from %2").arg(lines.size()).arg(path);
    enum { BeforeStart, Header, Qso, AfterEnd } state = BeforeStart;
    for (qsizetype n = 0; n < lines.size() && state != AfterEnd; ++n) {
        QString line = lines[n];
        const qsizetype six = afterFirstCodePoints(line, 6);
        const bool email = six >= 0 && line.first(six).toUpper() == u"EMAIL:";
        if (!email)
            line = line.toUpper();
        if (state == BeforeStart) {
            if (line.startsWith(u"START-OF-LOG:")) {
                r.startLine = line;
                state = Header;
            }
        } else if (state == Header) {
            if (line.startsWith(u"QSO:")) {
                r.qso << line;
                state = Qso;
            } else if (line.isEmpty()) {
            } else if (line.startsWith(u"CREATED-BY: ")) {
                r.createdByLine = line + u' ' + referenceSignature;
            } else if (line.contains(u':')) {
                r.header[line.section(u':', 0, 0)] << line.sliced(line.indexOf(u':') + 1);
            } else {
                r.error = QStringLiteral("Cannot read %1: line %2 is a header line without a colon")
                              .arg(path, QString::number(n + 1));
                return r;
            }
        } else if (line.isEmpty() || line.startsWith(u"QSO:")) {
            r.qso << line;
        } else if (line.startsWith(u"END-OF-LOG:")) {
            r.endLine = line;
            state = AfterEnd;
        }
    }
    r.messages << QStringLiteral("Read %1 QSO lines.").arg(r.qso.size());
    return r;
}

inline QString referenceRewrite(QString line)
{
    static const std::array<std::pair<QRegularExpression, QString>, 4> rewrites = {{
        {QRegularExpression(QStringLiteral("2\\.4G ")), QStringLiteral("2.3G ")},
        {QRegularExpression(QStringLiteral("3\\.3G ")), QStringLiteral("3.4G ")},
        {QRegularExpression(QStringLiteral("5\\.6G ")), QStringLiteral("5.7G ")},
        {QRegularExpression(QStringLiteral("([0-9]{2,3})\\.G ")), QStringLiteral(" \\1G ")},
    }};
    for (const auto &[pattern, replacement] : rewrites)
        line.replace(pattern, replacement);
    return line;
}

// The converted log's content, lines ended by '\n'.
inline QByteArray referenceWrite(const ReferenceRead &r)
{
    QStringList lines{r.startLine};
    for (const QString &tag : referenceTagOrder)
        for (const QString &value : r.header.value(tag))
            lines << tag + u':' + value;
    lines << r.createdByLine;
    for (const QString &qso : r.qso)
        if (!qso.isEmpty())
            lines << referenceRewrite(qso);
    lines << r.endLine;
    QStringEncoder encoder(QStringEncoder::Utf8);
    QByteArray out;
    for (const QString &line : lines) {
        out += encoder(line);
        out += '\n';
    }
    return out;
}
