// The export reader: strict decoding, and the four-state sort of the export's
// lines into start line, header, created-by, QSO lines and end line.
#include "export_reader.h"

#include "code_points.h"
#include "line_splitter.h"
#include "system_encoding.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
    // Eight bytes at a time and no early exit, so that the compiler vectorises
    // the loop; short and fixed-size views become a few word operations.
    quint64 all = 0;
    qsizetype i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        quint64 word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        all |= word;
    }
    for (; i < bytes.size(); ++i)
        all |= (unsigned char)bytes[i];
    return (all & 0x8080808080808080u) == 0;
}

// Strict UTF-8, as the decoder takes it. Runs of ASCII are skipped a block at
// a time (large blocks, then small ones near the characters beyond ASCII that
// most lines of some logs hold), and the rest is checked in stretches that end
// at an ASCII byte, which is never inside a multi-byte character.
bool isValidUtf8(QByteArrayView bytes)
{
    constexpr qsizetype block = 64;
    constexpr qsizetype smallBlock = 16;
    for (qsizetype i = 0; i < bytes.size();) {
        if (i + block <= bytes.size() && isAscii(bytes.sliced(i, block))) {
            i += block;
            continue;
        }
        if (i + smallBlock <= bytes.size() && isAscii(bytes.sliced(i, smallBlock))) {
            i += smallBlock;
            continue;
        }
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

// Eight ASCII bytes upper-cased at once: the top bit of each byte tells
// whether it is at least 'a' and whether it is beyond 'z' (no sum carries
// into the next byte, as every byte is below 0x80), and a lower-case letter
// loses its 0x20 bit.
quint64 upperCasedAsciiWord(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101u;
    const quint64 atLeastA = word + (0x80 - 'a') * ones;
    const quint64 beyondZ = word + (0x7F - 'z') * ones;
    return word ^ ((atLeastA & ~beyondZ & 0x80 * ones) >> 2);
}

// Qt's full upper-case mapping of one character, as UTF-8. No character's
// mapping depends on its neighbours (Qt has no context-sensitive
// upper-casing), so a line mapped a character at a time is the line mapped
// whole; and it takes linear time, where Qt 6.4's toUpper of a line of
// characters that grow (ß to SS) takes time that grows with its square.
QByteArray upperCasedByQt(QByteArrayView character)
{
    return toText(character).toUpper().toUtf8();
}

int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// The upper case of each character from U+0080 to U+FFFF, made once from
// QString::toUpper, so that mapping with it is exactly Qt's: in same, the
// character it becomes where that is one character of the same UTF-8 length
// (most letters, and every character without case), otherwise 0; in other,
// sorted, the UTF-8 of the rest (ß to SS).
struct UpperCase
{
    std::vector<char16_t> same;
    std::vector<std::pair<char16_t, QByteArray>> other;

    const QByteArray &otherOf(char16_t c) const
    {
        return std::lower_bound(other.cbegin(), other.cend(), c,
                                [](const auto &entry, char16_t key) { return entry.first < key; })
            ->second;
    }
};

const UpperCase &upperCaseTable()
{
    static const UpperCase table = [] {
        UpperCase t{std::vector<char16_t>(0x10000, 0), {}};
        QString one(1, QChar());
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue; // surrogates: never a character of their own
            one[0] = QChar(char16_t(c));
            const QString upper = one.toUpper();
            if (upper.size() == 1 && !upper[0].isSurrogate() &&
                utf8Length(upper[0].unicode()) == utf8Length(c))
                t.same[c] = upper[0].unicode();
            else
                t.other.emplace_back(char16_t(c), upper.toUtf8());
        }
        return t;
    }();
    return table;
}

// Upper-cases the validated UTF-8 line at text: over the line itself while
// every character keeps its length, and from the first one that does not,
// into grown. Returns where the upper-cased line is.
QByteArrayView upperCaseLine(char *text, qsizetype size, QByteArray &grown)
{
    const UpperCase &table = upperCaseTable();
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    bool growing = false;
    qsizetype i = 0;
    // Puts n mapped bytes in the place of the length bytes of the character at i.
    const auto put = [&](const void *mapped, qsizetype n, qsizetype length) {
        if (!growing && n == length) {
            std::memcpy(text + i, mapped, size_t(n));
        } else {
            if (!growing) {
                growing = true;
                grown.reserve(size + 16);
                grown.append(text, i);
            }
            grown.append(static_cast<const char *>(mapped), n);
        }
        i += length;
    };
    while (i < size) {
        // Nearly all of a line is ASCII: it goes eight bytes at a time.
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                word = upperCasedAsciiWord(word);
                put(&word, 8, 8);
                continue;
            }
        }
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            const auto upper = (unsigned char)(b - (unsigned(b - 'a') < 26u ? 'a' - 'A' : 0));
            put(&upper, 1, 1);
        } else if (b >= 0xF0) {
            // Beyond the Basic Multilingual Plane: rare enough to ask Qt each time.
            const QByteArray upper = upperCasedByQt(QByteArrayView(text + i, 4));
            put(upper.constData(), upper.size(), 4);
        } else if (b < 0xE0) {
            const auto c = char16_t((b & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu));
            if (const char16_t u = table.same[c]) {
                const unsigned char upper[] = {(unsigned char)(0xC0 | u >> 6),
                                               (unsigned char)(0x80 | (u & 0x3F))};
                put(upper, 2, 2);
            } else {
                const QByteArray &upper = table.otherOf(c);
                put(upper.constData(), upper.size(), 2);
            }
        } else {
            const auto c =
                char16_t((b & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu));
            if (const char16_t u = table.same[c]) {
                const unsigned char upper[] = {(unsigned char)(0xE0 | u >> 12),
                                               (unsigned char)(0x80 | ((u >> 6) & 0x3F)),
                                               (unsigned char)(0x80 | (u & 0x3F))};
                put(upper, 3, 3);
            } else {
                const QByteArray &upper = table.otherOf(c);
                put(upper.constData(), upper.size(), 3);
            }
        }
    }
    if (growing)
        return grown;
    return {text, size};
}

// Whether line begins with the keyword; inline, as it is asked several times of every line.
template <qsizetype n> bool begins(QByteArrayView line, const char (&keyword)[n])
{
    return line.size() >= n - 1 && std::memcmp(line.data(), keyword, n - 1) == 0;
}

enum class State { BeforeStart, Header, Qso, AfterEnd };

// An export's header holds a few dozen tags; no log has thousands.
constexpr qsizetype maxHeaderTags = 20000;

// The sort of one export's lines. QSO lines are moved down to the front of the
// content itself, each followed by '\n', so that the document keeps the bytes
// read instead of a copy: a line never needs more room than it and its
// terminator had, unless it is the last line and has no terminator, or its
// upper-cased form is longer. From the first line that does not fit, the QSO
// lines go to a buffer of their own, appended at the end.
struct Sorter
{
    const QString &fn;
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

    void addToHeader(const QString &tag, const QString &value)
    {
        auto entry = doc.hdr.find(tag);
        if (entry == doc.hdr.end()) {
            // Qt 6.4 adds to the header table without a way to report running
            // out of memory (the process ends), so a header of absurdly many
            // tags is refused while the table is still small.
            if (doc.hdr.size() >= maxHeaderTags)
                fail(QStringLiteral("Cannot read %1: its header has more than %2 different tags")
                         .arg(fn, QString::number(maxHeaderTags)));
            entry = doc.hdr.insert(tag, {});
        }
        entry->append(value);
    }

    // Acts on one line; false for a header line without a colon.
    bool take(qsizetype start, qsizetype end, qsizetype nextStart)
    {
        char *const text = content.data() + start;
        QByteArrayView line(text, end - start);
        const bool ascii = isAscii(line);
        QByteArray grown; // the upper-cased form of a line that did not keep its length
        if (convcase && !isEmailLine(line, ascii)) {
            if (ascii)
                upperCaseAscii(text, line.size());
            else
                line = upperCaseLine(text, line.size(), grown);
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
                addToHeader(toText(line.first(colon)), toText(line.sliced(colon + 1)));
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
    Sorter sorter{fn, content, doc, State::BeforeStart, 0, 0, {}};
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
    // Refused by name first, so that a pipe or a device is not even opened.
    const QFileInfo info(fn);
    if (info.isDir())
        fail(QStringLiteral("Cannot open %1: it is a folder").arg(fn));
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("Cannot open %1: it is not a regular file").arg(fn));
    procContent(readExport(fn), fn, doc, report);
}
