// The Cabrillo writer: band-label rewriting and the content of the converted log.
#include "cabrillo_writer.h"

#include "system_encoding.h"

#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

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

// The scanner below keys on the "G " that ends every label, and compares only
// ASCII bytes that are not '\n' (so a continuation byte of a character beyond
// ASCII never matches and no match reaches over a line's end).
constexpr bool scannable(const BandLabel &row)
{
    const auto plain = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(),
                            [](char c) { return c == '\n' || (unsigned char)c >= 0x80; });
    };
    const auto count = [](std::string_view text, char c) {
        return std::count(text.begin(), text.end(), c);
    };
    const qsizetype optional = count(row.label, '?');
    return row.label.size() == row.replacement.size() && row.label.ends_with("G ") &&
           plain(row.label) && plain(row.replacement) &&
           count(row.label, '#') == count(row.replacement, '#') &&
           count(row.replacement, '?') == optional &&
           (optional == 0 || (optional == 1 && row.label.starts_with('?')));
}
static_assert(std::all_of(std::begin(bandLabels), std::end(bandLabels), scannable),
              "a band label must end in \"G \", keep its length and its digits");

// What the scan needs of a row, worked out once: the label before its "G ",
// and for a match without and with the optional digit the bytes written, each
// either the replacement's own (from < 0) or the digit at offset from in the
// match.
struct RowPlan
{
    std::string_view head;
    bool optional = false;
    struct Output
    {
        std::array<char, 16> bytes{};
        std::array<signed char, 16> from{};
        qsizetype size = 0;
    } output[2];
};

constexpr RowPlan planOf(const BandLabel &row)
{
    RowPlan plan;
    plan.optional = row.label.starts_with('?');
    plan.head = row.label.substr(plan.optional, row.label.size() - 2 - plan.optional);
    for (const bool extra : {false, true}) {
        RowPlan::Output &output = plan.output[extra];
        const std::string_view label = row.label.substr(plan.optional && !extra);
        qsizetype digit = 0;
        for (const char c : row.replacement) {
            if (c == '?' && !extra)
                continue;
            signed char from = -1;
            if (c == '#' || c == '?') {
                while (label[digit] != '#' && label[digit] != '?')
                    ++digit;
                from = static_cast<signed char>(digit++);
            }
            output.bytes[output.size] = c;
            output.from[output.size++] = from;
        }
    }
    return plan;
}

// Rewrites the label of row r that ends in the "G " at g, if there is one.
// Each row is its own function over constants, so that its comparisons
// compile to the few a hand-written test would make.
template <std::size_t r> bool rewriteRow(const char *line, qsizetype g, char *out)
{
    static_assert(bandLabels[r].label.size() <= 16, "a band label of at most 16 bytes");
    static constexpr RowPlan plan = planOf(bandLabels[r]);
    qsizetype start = g - qsizetype(plan.head.size());
    if (start < 0)
        return false;
    // From the end: the byte before "G " tells most rows apart at once.
    for (qsizetype i = qsizetype(plan.head.size()) - 1; i >= 0; --i) {
        const char c = plan.head[size_t(i)];
        if (c == '#' ? !isAsciiDigit(line[start + i]) : line[start + i] != c)
            return false;
    }
    // A leftmost match takes the optional digit, so a longer run gives its last ones.
    const bool extra = plan.optional && start > 0 && isAsciiDigit(line[start - 1]);
    start -= extra;
    const RowPlan::Output &output = plan.output[extra];
    for (qsizetype i = 0; i < output.size; ++i)
        out[start + i] = output.from[i] < 0 ? output.bytes[i] : line[start + output.from[i]];
    return true;
}

template <std::size_t... r>
void rewriteAt(const char *line, qsizetype g, char *out, std::index_sequence<r...>)
{
    (rewriteRow<r>(line, g, out) || ...);
}

// The substitutions of bandLabels, done by one scan over the UTF-8 of text into
// out, which holds a copy of it. Each "G " is looked at once, in the original
// text, and the first row that matches ending there is rewritten: no
// replacement can be part of a match of a later row and no two matches
// overlap unless they end at the same G (tst_cabrillo_writer checks both over
// every pair of rows), so that is what the substitutions in turn give;
// tst_reference and fuzz_rewrite_bands compare it with the four regular
// expressions. text may hold many lines, each ended by '\n'.
void rewriteInto(QByteArrayView text, char *out)
{
    const char *const line = text.data();
    const qsizetype size = text.size();
    // Looking for the G alone is much faster than for "G " (a vectorised search).
    for (const char *found = static_cast<const char *>(std::memchr(line, 'G', size_t(size)));
         found != nullptr; found = static_cast<const char *>(
                               std::memchr(found + 1, 'G', size_t(size - (found + 1 - line))))) {
        const qsizetype g = found - line;
        if (g + 1 < size && line[g + 1] == ' ')
            rewriteAt(line, g, out, std::make_index_sequence<std::size(bandLabels)>());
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
