// The export reader: strict decoding, and the four-state sort of the export's
// lines into start line, header, created-by, QSO lines and end line.
#include "export_reader.h"

#include "code_points.h"
#include "line_splitter.h"
#include "system_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cstring>

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw ReadError(what.toStdString());
}

[[noreturn]] void undecodable(const QString &fn)
{
    fail(QStringLiteral("Cannot read %1: it is not valid text in the system encoding (%2)")
             .arg(fn, QString::fromLatin1(
                          QStringConverter::nameForEncoding(QStringConverter::System))));
}

// The text of validated UTF-8. A byte-order mark stays a character: at the
// front of the first line it keeps that line from being a keyword line.
QString toText(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

bool isAscii(QByteArrayView bytes)
{
    // No early exit, so that the compiler vectorises the loop.
    unsigned char all = 0;
    for (const char c : bytes)
        all |= (unsigned char)c;
    return all < 0x80;
}

// Strict UTF-8, as the decoder takes it. Runs of ASCII are skipped a block at
// a time, and the rest is checked in stretches that end at an ASCII byte, which
// is never inside a multi-byte character.
bool isValidUtf8(QByteArrayView bytes)
{
    constexpr qsizetype block = 64;
    for (qsizetype i = 0; i < bytes.size();) {
        if (i + block <= bytes.size() && isAscii(bytes.sliced(i, block))) {
            i += block;
            continue;
        }
        const qsizetype blockEnd = qMin(i + block, bytes.size());
        while (i < blockEnd) {
            if ((unsigned char)bytes[i] < 0x80) {
                ++i;
                continue;
            }
            qsizetype end = i + 1;
            while (end < bytes.size() && (unsigned char)bytes[end] >= 0x80)
                ++end;
            if (!bytes.sliced(i, end - i).isValidUtf8())
                return false;
            i = end;
        }
    }
    return true;
}

// An e-mail line keeps its letters: the address is case-sensitive for some mail hosts.
bool isEmailLine(QByteArrayView line, bool ascii)
{
    // Only 'e' and 'E' upper-case to 'E': other lines need no closer look.
    if (line.isEmpty() || (line[0] != 'E' && line[0] != 'e'))
        return false;
    if (ascii)
        return line.size() >= 6 && line.first(6).compare("EMAIL:", Qt::CaseInsensitive) == 0;
    const QString text = toText(line);
    const qsizetype six = afterFirstCodePoints(text, 6);
    return six >= 0 && text.first(six).toUpper() == u"EMAIL:";
}

void upperCaseAscii(char *text, qsizetype size)
{
    // Without an early exit, so that the compiler vectorises it.
    for (qsizetype i = 0; i < size; ++i)
        text[i] = char(text[i] - ((unsigned char)(text[i] - 'a') < 26 ? 'a' - 'A' : 0));
}

// Whether line begins with the keyword; inline, as it is asked several times of every line.
template <qsizetype n> bool begins(QByteArrayView line, const char (&keyword)[n])
{
    return line.size() >= n - 1 && std::memcmp(line.data(), keyword, n - 1) == 0;
}

enum class State { BeforeStart, Header, Qso, AfterEnd };

// The sort of one export's lines. QSO lines are moved down to the front of the
// content itself, each followed by '\n', so that the document keeps the bytes
// read instead of a copy: a line never needs more room than it and its
// terminator had, unless it is the last line and has no terminator, or its
// upper-cased form is longer. From the first line that does not fit, the QSO
// lines go to a buffer of their own, appended at the end.
struct Sorter
{
    QByteArray &content;
    LogDocument &doc;
    State state = State::BeforeStart;
    qsizetype kept = 0; // bytes of QSO lines at the front of content
    qsizetype qsoLines = 0;
    QByteArray spilled; // QSO lines that did not fit there

    void keepQso(QByteArrayView line, qsizetype nextStart)
    {
        ++qsoLines;
        if (spilled.isEmpty() && kept + line.size() + 1 <= nextStart) {
            char *const to = content.data() + kept;
            std::memmove(to, line.data(), size_t(line.size()));
            to[line.size()] = '\n';
            kept += line.size() + 1;
        } else {
            spilled += line;
            spilled += '\n';
        }
    }

    // Acts on one line; false for a header line without a colon.
    bool take(qsizetype start, qsizetype end, qsizetype nextStart)
    {
        char *const text = content.data() + start;
        QByteArrayView line(text, end - start);
        const bool ascii = isAscii(line);
        QByteArray mapped; // the upper-cased form of a line beyond ASCII
        if (convcase && !isEmailLine(line, ascii)) {
            if (ascii) {
                upperCaseAscii(text, line.size());
            } else {
                mapped = toText(line).toUpper().toUtf8();
                line = mapped;
            }
        }
        switch (state) {
        case State::BeforeStart:
            if (begins(line, "START-OF-LOG:")) {
                doc.sol = toText(line);
                state = State::Header;
            }
            break;
        case State::Header:
            if (begins(line, "QSO:")) {
                keepQso(line, nextStart);
                state = State::Qso;
            } else if (line.isEmpty()) {
                // blank lines in the header carry nothing
            } else if (begins(line, "CREATED-BY: ")) {
                doc.cb = toText(line) + u' ' + convprog;
            } else if (const qsizetype colon = line.indexOf(':'); colon >= 0) {
                doc.hdr[toText(line.first(colon))].append(toText(line.sliced(colon + 1)));
            } else {
                return false;
            }
            break;
        case State::Qso:
            if (line.isEmpty() || begins(line, "QSO:")) {
                keepQso(line, nextStart);
            } else if (begins(line, "END-OF-LOG:")) {
                doc.eol = toText(line);
                state = State::AfterEnd;
            }
            break;
        case State::AfterEnd:
            break;
        }
        return true;
    }
};

} // namespace

void procContent(QByteArray content, const QString &fn, LogDocument &doc, const Report &report)
{
#ifdef Q_OS_WIN
    // One transcoding to UTF-8 here, and one back in the writer; in between
    // everything works on UTF-8 alone.
    if (!systemEncodingIsUtf8()) {
        std::optional<QByteArray> utf8 = codePageToUtf8(content);
        if (!utf8)
            undecodable(fn);
        content = std::move(*utf8);
    }
#endif
    if (!isValidUtf8(content))
        undecodable(fn);

    // The whole file's line count comes first, even when a header line without
    // a colon stops the sort: the sort stops storing there and only counts on.
    Sorter sorter{content, doc, State::BeforeStart, 0, 0, {}};
    qsizetype lines = 0;
    qsizetype badLine = 0;
    for (qsizetype start = 0; start < content.size(); ++lines) {
        const qsizetype end = lineEnd(content, start);
        const qsizetype next = nextLineStart(content, end);
        if (badLine == 0 && sorter.state != State::AfterEnd && !sorter.take(start, end, next))
            badLine = lines + 1;
        start = next;
    }
    report(QStringLiteral("Read %1 lines from %2").arg(lines).arg(fn));
    if (badLine > 0)
        fail(QStringLiteral("Cannot read %1: line %2 is a header line without a colon")
                 .arg(fn, QString::number(badLine)));

    content.truncate(sorter.kept);
    content += sorter.spilled;
    doc.qso = std::move(content);
    report(QStringLiteral("Read %1 QSO lines.").arg(sorter.qsoLines));
}

void procFile(const QString &fn, LogDocument &doc, const Report &report)
{
    // QFile happily "opens" a folder on some platforms; refuse it by name. A
    // named pipe would block the window until something writes to it, and a
    // device may never end: only a regular file is opened.
    const QFileInfo info(fn);
    if (info.isDir())
        fail(QStringLiteral("Cannot open %1: it is a folder").arg(fn));
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("Cannot open %1: it is not a regular file").arg(fn));
    QFile file(fn);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(fn, file.errorString()));
    // Swapped for something else since the look above.
    if (file.isSequential())
        fail(QStringLiteral("Cannot open %1: it is not a regular file").arg(fn));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(fn, file.errorString()));
    file.close();
    procContent(std::move(content), fn, doc, report);
}
