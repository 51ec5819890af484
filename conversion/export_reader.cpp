// The export reader: strict decoding, line splitting and the four-state sort of
// the export's lines into start line, header, created-by, QSO lines and end line.
#include "export_reader.h"

#include "code_points.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// Printable ASCII and the control characters up to 0x84, none of which ends a line.
bool isPrintableAscii(char16_t c)
{
    return char16_t(c - 0x20) < 0x85 - 0x20;
}

bool isLineBoundary(char16_t c)
{
    return (c >= u'\n' && c <= u'\r') || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// The index of the first character at or after i that is not printable ASCII,
// or size. Splitting is the reader's hot path, and nearly every character of an
// export is printable ASCII, so eight are looked at at once where SSE2 is there.
qsizetype skipPrintableAscii(const char16_t *chars, qsizetype i, qsizetype size)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i lastPrintable = _mm_set1_epi16(0x84 - 0x20);
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        // c - 0x20 above 0x64, unsigned, marks a character that may end a line.
        const __m128i over = _mm_subs_epu16(_mm_sub_epi16(block, space), lastPrintable);
        const int plain = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128()));
        if (plain != 0xFFFF)
            break;
    }
#endif
    while (i < size && isPrintableAscii(chars[i]))
        ++i;
    return i;
}

[[noreturn]] void fail(const QString &what)
{
    throw ReadError(what.toStdString());
}

// The export's lines, decoded strictly. The bytes are decoded in pieces that
// end just after an LF byte, so that the whole text is never held twice over;
// no multi-byte sequence of UTF-8 or of a Windows code page contains that byte,
// so no character is cut. Each piece is decoded statelessly: a sequence cut off
// at the end of the file is then an error too, and a byte-order mark is kept.
QStringList readLines(const QString &fn)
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
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(fn, file.errorString()));
    file.close();

    constexpr qsizetype pieceSize = 1 << 20;
    QStringDecoder decoder(QStringDecoder::System, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QStringList lines;
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype lf = bytes.indexOf('\n', qMin(start + pieceSize, bytes.size()) - 1);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        const QString piece = decoder.decode(QByteArrayView(bytes).sliced(start, end - start));
        if (decoder.hasError())
            fail(QStringLiteral("Cannot read %1: it is not valid text in the system encoding (%2)")
                     .arg(fn, QString::fromLatin1(
                                  QStringConverter::nameForEncoding(QStringConverter::System))));
        for (QStringView line : splitLines(piece))
            lines.append(line.toString());
        start = end;
    }
    return lines;
}

// An e-mail line keeps its letters: the address is case-sensitive for some mail hosts.
bool isEmailLine(const QString &line)
{
    // Only 'e' and 'E' upper-case to 'E': other lines need no closer look.
    if (line.isEmpty() || (line[0] != u'E' && line[0] != u'e'))
        return false;
    const qsizetype six = afterFirstCodePoints(line, 6);
    return six >= 0 && line.first(six).toUpper() == u"EMAIL:";
}

// Upper-cases line in place. Export lines are nearly always ASCII, which needs
// no Unicode tables; anything else takes the full mapping (ß becomes SS).
void upperCase(QString &line)
{
    char16_t *const text = reinterpret_cast<char16_t *>(line.data());
    const qsizetype size = line.size();
    // Both loops run without an early exit, so that the compiler vectorises them.
    unsigned all = 0;
    for (qsizetype i = 0; i < size; ++i)
        all |= text[i];
    if (all >= 0x80) {
        line = std::move(line).toUpper();
        return;
    }
    for (qsizetype i = 0; i < size; ++i)
        text[i] = char16_t(text[i] - (char16_t(text[i] - u'a') < 26 ? u'a' - u'A' : 0));
}

enum class State { BeforeStart, Header, Qso, AfterEnd };

} // namespace

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        i = skipPrintableAscii(chars, i, size);
        if (i == size)
            break;
        const char16_t c = chars[i];
        if (!isLineBoundary(c))
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && chars[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

void procFile(const QString &fn, LogDocument &doc, const Report &report)
{
    QStringList lines = readLines(fn);
    report(QStringLiteral("Read %1 lines from %2").arg(lines.size()).arg(fn));

    State state = State::BeforeStart;
    qsizetype lineNumber = 0;
    for (QString &line : lines) {
        ++lineNumber;
        if (state == State::AfterEnd)
            break; // nothing after the end line is kept
        if (convcase && !isEmailLine(line))
            upperCase(line);
        switch (state) {
        case State::BeforeStart:
            if (line.startsWith(u"START-OF-LOG:")) {
                doc.sol = std::move(line);
                state = State::Header;
            }
            break;
        case State::Header:
            if (line.startsWith(u"QSO:")) {
                doc.qso.append(std::move(line));
                state = State::Qso;
            } else if (line.isEmpty()) {
                // blank lines in the header carry nothing
            } else if (line.startsWith(u"CREATED-BY: ")) {
                doc.cb = line + u' ' + convprog;
            } else if (const qsizetype colon = line.indexOf(u':'); colon >= 0) {
                doc.hdr[line.first(colon)].append(line.sliced(colon + 1));
            } else {
                fail(QStringLiteral("Cannot read %1: line %2 is a header line without a colon")
                         .arg(fn, QString::number(lineNumber)));
            }
            break;
        case State::Qso:
            if (line.isEmpty() || line.startsWith(u"QSO:")) {
                doc.qso.append(std::move(line));
            } else if (line.startsWith(u"END-OF-LOG:")) {
                doc.eol = std::move(line);
                state = State::AfterEnd;
            }
            break;
        case State::AfterEnd:
            break;
        }
    }
    report(QStringLiteral("Read %1 QSO lines.").arg(doc.qso.size()));
}
