// The Cabrillo writer: band-label rewriting and the content of the converted log.
#include "cabrillo_writer.h"

#include "system_encoding.h"

#include <QStringEncoder>
#include <cstring>

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw WriteError((path + QStringLiteral(": ") + reason).toStdString());
}

[[noreturn]] void unrepresentable(const QString &path, qsizetype lineNumber)
{
    fail(path, QStringLiteral("line %1 holds a character that the system encoding cannot "
                              "represent")
                   .arg(lineNumber));
}

// The four substitutions, in order: "2\.4G " -> "2.3G ", "3\.3G " -> "3.4G ",
// "5\.6G " -> "5.7G ", then "([0-9]{2,3})\.G " -> " \1G ", done by one scan
// over the UTF-8 of text into out, which holds a copy of it. Every match ends
// in "G ", and no substitution can make or unmake a match of a later one (each
// G has either a digit or a full stop before it), so each "G " is looked at
// once, in the original text. The fourth's leftmost match takes the last three
// of a longer run of digits. Only ASCII bytes are looked at and none of them
// is '\n', so text may hold many lines, each ended by '\n': no match reaches
// over a line's end. fuzz_rewrite_bands checks this against the four regular
// expressions, and fuzz_conversion the whole written log.
void rewriteInto(QByteArrayView text, char *out)
{
    const char *const line = text.data();
    const qsizetype size = text.size();
    // Looking for the G alone is much faster than for "G " (a vectorised search).
    for (const char *found = static_cast<const char *>(std::memchr(line, 'G', size_t(size)));
         found != nullptr; found = static_cast<const char *>(
                               std::memchr(found + 1, 'G', size_t(size - (found + 1 - line))))) {
        const qsizetype g = found - line;
        if (g + 1 >= size || line[g + 1] != ' ')
            continue;
        if (g >= 1 && line[g - 1] == '.') {
            qsizetype digits = 0;
            while (digits < 3 && g - 2 - digits >= 0 && isAsciiDigit(line[g - 2 - digits]))
                ++digits;
            if (digits < 2)
                continue;
            // The digits move one place right over the full stop; a blank goes in front.
            const qsizetype start = g - 1 - digits;
            for (qsizetype k = g - 1; k > start; --k)
                out[k] = line[k - 1];
            out[start] = ' ';
        } else if (g >= 3 && line[g - 2] == '.') {
            const char before = line[g - 3];
            const char after = line[g - 1];
            if (before == '2' && after == '4')
                out[g - 1] = '3';
            else if (before == '3' && after == '3')
                out[g - 1] = '4';
            else if (before == '5' && after == '6')
                out[g - 1] = '7';
        }
    }
}

// Appends the QSO lines of lines (each ended by '\n', the one before the first
// too) to out, without the empty ones, band labels rewritten when asked.
void appendQsoLines(QByteArrayView lines, bool rewriteLabels, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + lines.size());
    char *const copy = out.data() + at;
    std::memcpy(copy, lines.data(), size_t(lines.size()));
    if (rewriteLabels)
        rewriteInto(lines, copy);
    // Empty lines are rare: look for one without an early exit or a branch, which vectorises.
    const char *const bytes = lines.data();
    unsigned char empty = bytes[0] == '\n';
    for (qsizetype i = 1; i < lines.size(); ++i)
        empty |= (unsigned char)((bytes[i] == '\n') & (bytes[i - 1] == '\n'));
    if (!empty)
        return;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != '\n' || (i > 0 && lines[i - 1] != '\n'))
            copy[kept++] = copy[i];
    }
    out.resize(at + kept);
}

qsizetype nonEmptyLines(QByteArrayView lines)
{
    qsizetype count = 0;
    for (qsizetype i = 1; i < lines.size(); ++i)
        count += lines[i] == '\n' && lines[i - 1] != '\n';
    return count;
}

#ifdef Q_OS_WIN
// The number of the first line of utf8 that the system code page cannot hold.
// Only a failed save looks for it, so line by line is fast enough.
qsizetype firstUnrepresentableLine(QByteArrayView utf8)
{
    qsizetype number = 1;
    for (qsizetype start = 0; start < utf8.size(); ++number) {
        qsizetype end = utf8.indexOf('\n', start);
        if (end < 0)
            end = utf8.size();
        if (!utf8ToCodePage(utf8.sliced(start, end - start)))
            return number;
        start = end + 1;
    }
    return number;
}
#endif

} // namespace

QString rewriteBands(const QString &line)
{
    const QByteArray text = line.toUtf8();
    QByteArray out = text;
    rewriteInto(text, out.data());
    return QString::fromUtf8(out);
}

void writeLogContent(const QString &path, const LogDocument &doc, bool rewriteLabels,
                     const WriteBytes &write)
{
    constexpr qsizetype pieceSize = 1 << 20;
    QByteArray piece;
    piece.reserve(pieceSize + 4096);
    // The texts of the lines other than QSO lines may have come from the form,
    // where nothing proves them valid Unicode: they are encoded strictly.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const auto appendLine = [&](const QString &text) {
        piece += encoder(text);
        piece += '\n';
        return !encoder.hasError();
    };
    qsizetype lineNumber = 0;
    const auto writeLine = [&](const QString &text) {
        ++lineNumber;
        if (!appendLine(text))
            unrepresentable(path, lineNumber);
    };

    writeLine(doc.sol);
    for (const QString &tag : hdrlist) {
        for (const QString &value : doc.hdr.value(tag))
            writeLine(tag + u':' + value);
    }
    writeLine(doc.cb);
    // The QSO lines go out in pieces that end at a line's end.
    const QByteArrayView qso = doc.qso;
    for (qsizetype start = 0; start < qso.size();) {
        const qsizetype newline = qso.indexOf('\n', qMin(start + pieceSize, qso.size()) - 1);
        const qsizetype end = newline < 0 ? qso.size() : newline + 1;
        appendQsoLines(qso.sliced(start, end - start), rewriteLabels, piece);
        start = end;
        if (piece.size() >= pieceSize) {
            write(piece);
            piece.resize(0);
        }
    }
    // Counting the QSO lines written is left to the rare failure.
    if (!appendLine(doc.eol))
        unrepresentable(path, lineNumber + nonEmptyLines(qso) + 1);
    write(piece);
}

void writeLog(const QString &path, const LogDocument &doc, bool rewriteLabels)
{
    replaceFile(path, [&](const WriteBytes &write) {
#ifdef Q_OS_WIN
        // A code page other than UTF-8: the whole content is made in UTF-8 and
        // transcoded once.
        if (!systemEncodingIsUtf8()) {
            QByteArray utf8;
            writeLogContent(path, doc, rewriteLabels,
                            [&utf8](QByteArrayView bytes) { utf8.append(bytes); });
            const std::optional<QByteArray> encoded = utf8ToCodePage(utf8);
            if (!encoded)
                unrepresentable(path, firstUnrepresentableLine(utf8));
            write(*encoded);
            return;
        }
#endif
        writeLogContent(path, doc, rewriteLabels, write);
    });
}
