// The export reader: strict decoding, line splitting and the four-state sort of
// the export's lines into start line, header, created-by, QSO lines and end line.
#include "export_reader.h"

#include "code_points.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool isLineBoundary(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString readWhole(const QString &fn)
{
    // QFile happily "opens" a folder on some platforms; refuse it by name.
    if (QFileInfo(fn).isDir())
        throw ReadError(QStringLiteral("Cannot open %1: it is a folder").arg(fn).toStdString());
    QFile file(fn);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(
            QStringLiteral("Cannot open %1: %2").arg(fn, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    const QString reason = file.errorString();
    file.close();
    if (readFailed)
        throw ReadError(QStringLiteral("Cannot read %1: %2").arg(fn, reason).toStdString());

    // Stateless so that a multi-byte sequence cut off at the end is an error too;
    // a byte-order mark is kept as the export's first character.
    QStringDecoder decoder(QStringDecoder::System, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ReadError(QStringLiteral("Cannot read %1: it is not valid text in the system "
                                       "encoding (%2)")
                            .arg(fn, QString::fromLatin1(QStringConverter::nameForEncoding(
                                         QStringConverter::System)))
                            .toStdString());
    return text;
}

// An e-mail line keeps its letters: the address is case-sensitive for some mail hosts.
bool isEmailLine(QStringView line)
{
    const qsizetype six = afterFirstCodePoints(line, 6);
    return six >= 0 && line.first(six).toString().toUpper() == u"EMAIL:";
}

enum class State { BeforeStart, Header, Qso, AfterEnd };

} // namespace

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineBoundary(c))
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start));
    return lines;
}

void procFile(const QString &fn, LogDocument &doc, const Report &report)
{
    const QString text = readWhole(fn);
    const QList<QStringView> lines = splitLines(text);
    report(QStringLiteral("Read %1 lines from %2").arg(lines.size()).arg(fn));

    State state = State::BeforeStart;
    qsizetype lineNumber = 0;
    for (const QStringView raw : lines) {
        ++lineNumber;
        if (state == State::AfterEnd)
            break; // nothing after the end line is kept
        const QString line =
            (convcase && !isEmailLine(raw)) ? raw.toString().toUpper() : raw.toString();
        switch (state) {
        case State::BeforeStart:
            if (line.startsWith(u"START-OF-LOG:")) {
                doc.sol = line;
                state = State::Header;
            }
            break;
        case State::Header:
            if (line.startsWith(u"QSO:")) {
                doc.qso.append(line);
                state = State::Qso;
            } else if (line.isEmpty()) {
                // blank lines in the header carry nothing
            } else if (line.startsWith(u"CREATED-BY: ")) {
                doc.cb = line + u' ' + convprog;
            } else if (const qsizetype colon = line.indexOf(u':'); colon >= 0) {
                doc.hdr[line.first(colon)].append(line.sliced(colon + 1));
            } else {
                throw ReadError(QStringLiteral("Cannot read %1: line %2 is a header line "
                                               "without a colon")
                                    .arg(fn)
                                    .arg(lineNumber)
                                    .toStdString());
            }
            break;
        case State::Qso:
            if (line.isEmpty() || line.startsWith(u"QSO:")) {
                doc.qso.append(line);
            } else if (line.startsWith(u"END-OF-LOG:")) {
                doc.eol = line;
                state = State::AfterEnd;
            }
            break;
        case State::AfterEnd:
            break;
        }
    }
    report(QStringLiteral("Read %1 QSO lines.").arg(doc.qso.size()));
}
