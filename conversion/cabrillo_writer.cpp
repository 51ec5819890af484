// The Cabrillo writer: band-label rewriting and the atomic write of the converted log.
#include "cabrillo_writer.h"

#include <QStringEncoder>
#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw WriteError((path + QStringLiteral(": ") + reason).toStdString());
}

// The four substitutions, in order: "2\.4G " -> "2.3G ", "3\.3G " -> "3.4G ",
// "5\.6G " -> "5.7G ", then "([0-9]{2,3})\.G " -> " \1G ". Four regular
// expressions per QSO line cost more than the rest of the conversion together,
// so one scan does the same. Every match ends in "G ", and no substitution can
// make or unmake a match of a later one (each G has either a digit or a full
// stop before it), so each "G " of the line is looked at once, in the
// original text. The fourth's leftmost match takes the last three of a longer
// run of digits. The result goes into out, whose storage is reused from line to line.
void rewriteInto(const QString &line, QString &out)
{
    out.resize(line.size());
    std::copy(line.cbegin(), line.cend(), out.begin());
    // Looking for the G alone is much faster than for "G " (a vectorised search).
    for (qsizetype g = line.indexOf(u'G'); g >= 0; g = line.indexOf(u'G', g + 1)) {
        if (g + 1 >= line.size() || line[g + 1] != u' ')
            continue;
        if (g >= 1 && line[g - 1] == u'.') {
            qsizetype digits = 0;
            while (digits < 3 && g - 2 - digits >= 0 && isAsciiDigit(line[g - 2 - digits]))
                ++digits;
            if (digits < 2)
                continue;
            // The digits move one place right over the full stop; a blank goes in front.
            const qsizetype start = g - 1 - digits;
            for (qsizetype k = g - 1; k > start; --k)
                out[k] = line[k - 1];
            out[start] = u' ';
        } else if (g >= 3 && line[g - 2] == u'.') {
            const QChar before = line[g - 3];
            const QChar after = line[g - 1];
            if (before == u'2' && after == u'4')
                out[g - 1] = u'3';
            else if (before == u'3' && after == u'3')
                out[g - 1] = u'4';
            else if (before == u'5' && after == u'6')
                out[g - 1] = u'7';
        }
    }
}

} // namespace

QString rewriteBands(const QString &line)
{
    QString out;
    rewriteInto(line, out);
    return out;
}

void writeLog(const QString &path, const LogDocument &doc, bool rewriteLabels)
{
    replaceFile(path, [&](const WriteBytes &write) {
        // Lines are encoded straight into one buffer that goes to the file in
        // large pieces; a QSO line is rewritten into one reused scratch text.
        constexpr qsizetype flushSize = 1 << 16;
        QStringEncoder encoder(QStringEncoder::System);
        QByteArray buffer(2 * flushSize, Qt::Uninitialized);
        qsizetype used = 0;
        qsizetype lineNumber = 0;
        QString scratch;
        const auto flush = [&] {
            write(QByteArrayView(buffer.constData(), used));
            used = 0;
        };
        const auto line = [&](QStringView text) {
            ++lineNumber;
            const qsizetype needed = encoder.requiredSpace(text.size()) + 1;
            if (used + needed > buffer.size()) {
                flush();
                if (needed > buffer.size())
                    buffer.resize(needed);
            }
            char *end = encoder.appendToBuffer(buffer.data() + used, text);
            *end++ = '\n';
            used = end - buffer.constData();
            if (encoder.hasError())
                fail(path, QStringLiteral("line %1 holds a character that the system encoding "
                                          "cannot represent")
                               .arg(lineNumber));
            if (used >= flushSize)
                flush();
        };

        line(doc.sol);
        for (const QString &tag : hdrlist) {
            for (const QString &value : doc.hdr.value(tag))
                line(tag + u':' + value);
        }
        line(doc.cb);
        for (const QString &qso : doc.qso) {
            if (qso.isEmpty())
                continue;
            if (!rewriteLabels) {
                line(qso);
                continue;
            }
            rewriteInto(qso, scratch);
            line(scratch);
        }
        line(doc.eol);
        flush();
    });
}
