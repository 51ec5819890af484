// The Cabrillo writer: band-label rewriting and the content of the converted log.
#include "cabrillo_writer.h"

#include "block_width.h"
#include "system_encoding.h"

#include <QStringEncoder>
#include <QtAlgorithms>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELTRO_SSE2 1
#else
#define PELTRO_SSE2 0
#endif
#if PELTRO_AVX2
#include <immintrin.h>
#endif

namespace {

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[noreturn]] void unrepresentable(const QString &path, qsizetype lineNumber)
{
    throw WriteError(path,
                     QStringLiteral("line %1 holds a character that the system encoding cannot "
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

// Hands each index from at on where a "G " or an empty line's '\n' after the
// '\n' before it begins to found, a byte at a time: the end of the text, after
// the blocks below.
template <typename Found>
void findMarksFrom(const char *text, qsizetype at, qsizetype size, Found &found)
{
    for (; at + 1 < size; ++at) {
        if ((text[at] == 'G' && text[at + 1] == ' ') || (text[at] == '\n' && text[at + 1] == '\n'))
            found(at);
    }
}

// Copies the size bytes of text to copy and hands each index where a "G " or
// an empty line's '\n' after the '\n' before it begins to found, in order,
// once the copy holds every byte up to 16 past it. Sixteen bytes at a time
// where SSE2 is there, each compared with the bytes one further on, so that
// only real marks stop the scan (a stop at every line's '\n' would cost a
// mispredicted branch on nearly every line), and the lines are read from
// memory once for both.
template <typename Found>
void copyFindingMarks(const char *text, char *copy, qsizetype size, Found found)
{
    qsizetype at = 0;
#if PELTRO_SSE2
    const __m128i g = _mm_set1_epi8('G');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    unsigned pending = 0; // the marks of the block before, at at - 16
    for (; at + 17 <= size; at += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(copy + at), here);
        const __m128i label = _mm_and_si128(_mm_cmpeq_epi8(here, g), _mm_cmpeq_epi8(next, blank));
        const __m128i empty =
            _mm_and_si128(_mm_cmpeq_epi8(here, newline), _mm_cmpeq_epi8(next, newline));
        for (; pending != 0; pending &= pending - 1)
            found(at - 16 + qCountTrailingZeroBits(pending));
        pending = unsigned(_mm_movemask_epi8(_mm_or_si128(label, empty)));
    }
    std::memcpy(copy + at, text + at, size_t(size - at));
    for (; pending != 0; pending &= pending - 1)
        found(at - 16 + qCountTrailingZeroBits(pending));
#else
    std::memcpy(copy, text, size_t(size));
#endif
    findMarksFrom(text, at, size, found);
}

#if PELTRO_AVX2
// copyFindingMarks 32 bytes at a time.
template <typename Found>
PELTRO_AVX2_TARGET void copyFindingMarksAvx2(const char *text, char *copy, qsizetype size,
                                             Found found)
{
    qsizetype at = 0;
    const __m256i g = _mm256_set1_epi8('G');
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i newline = _mm256_set1_epi8('\n');
    unsigned pending = 0; // the marks of the block before, at at - 32
    for (; at + 33 <= size; at += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at + 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(copy + at), here);
        const __m256i label =
            _mm256_and_si256(_mm256_cmpeq_epi8(here, g), _mm256_cmpeq_epi8(next, blank));
        const __m256i empty =
            _mm256_and_si256(_mm256_cmpeq_epi8(here, newline), _mm256_cmpeq_epi8(next, newline));
        for (; pending != 0; pending &= pending - 1)
            found(at - 32 + qCountTrailingZeroBits(pending));
        pending = unsigned(_mm256_movemask_epi8(_mm256_or_si256(label, empty)));
    }
    std::memcpy(copy + at, text + at, size_t(size - at));
    for (; pending != 0; pending &= pending - 1)
        found(at - 32 + qCountTrailingZeroBits(pending));
    findMarksFrom(text, at, size, found);
}
#endif

// Appends the QSO lines of lines (each ended by '\n', the one before the first
// too) to out, without the empty ones, their band labels rewritten: the
// substitutions of bandLabels, done by one scan. Each "G " is looked at once,
// in the original text, and the first row that matches ending there is
// rewritten: no replacement can be part of a match of a later row and no two
// matches overlap unless they end at the same G (tst_cabrillo_writer checks
// both over every pair of rows), so that is what the substitutions in turn
// give; tst_reference and fuzz_rewrite_bands compare it with the four regular
// expressions.
void appendQsoLines(QByteArrayView lines, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + lines.size());
    char *const copy = out.data() + at;
    // A rewrite reads the lines as they were and writes only into the copy.
    const char *const text = lines.data();
    bool empty = text[0] == '\n';
    const auto found = [&](qsizetype i) {
        if (text[i] == '\n')
            empty = true;
        else
            rewriteAt(text, i, copy, std::make_index_sequence<std::size(bandLabels)>());
    };
#if PELTRO_AVX2
    if (blockWidth() == BlockWidth::Avx2)
        copyFindingMarksAvx2(text, copy, lines.size(), found);
    else
#endif
        copyFindingMarks(text, copy, lines.size(), found);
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

// Makes the pieces of the QSO lines qso, each ended at a line's end, in
// piece, which holds what goes before them. Each piece that reaches
// pacing.pieceSize goes to handOn, which leaves an empty buffer in its place
// and tells whether to go on; the last, shorter one stays in piece.
template <typename HandOn>
bool makeQsoPieces(QByteArrayView qso, const ContentPacing &pacing, QByteArray &piece,
                   HandOn handOn)
{
    for (qsizetype start = 0; start < qso.size();) {
        const qsizetype newline = qso.indexOf('\n', qMin(start + pacing.pieceSize, qso.size()) - 1);
        const qsizetype end = newline < 0 ? qso.size() : newline + 1;
        if (pacing.beforeRun)
            pacing.beforeRun(start, end, qso.size());
        appendQsoLines(qso.sliced(start, end - start), piece);
        start = end;
        if (piece.size() >= pacing.pieceSize && !handOn(piece))
            return false;
    }
    return true;
}

// The buffers that go round between the thread that makes the pieces and the
// calling thread, which writes them: a fixed few, so that a big log costs no
// more memory than a small one.
constexpr int buffersInTurn = 3;

// What the two threads share, under its mutex.
struct PieceQueue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QByteArray> free; // buffers ready to be filled
    std::deque<QByteArray> made;  // pieces made, in order, not yet written
    bool finished = false;        // the last piece is among made
    bool stop = false;            // a write failed: make no more
    std::exception_ptr failure;   // what stopped the making
};

// The second thread: makes the pieces after what piece holds into the queue's
// buffers, the first of them in piece itself.
void makePiecesInto(PieceQueue &queue, QByteArrayView qso, const ContentPacing &pacing,
                    QByteArray &piece)
{
    try {
        const auto handOn = [&queue](QByteArray &full) {
            std::unique_lock lock(queue.mutex);
            queue.made.push_back(std::move(full));
            queue.changed.notify_all();
            queue.changed.wait(lock, [&queue] { return queue.stop || !queue.free.empty(); });
            if (queue.stop)
                return false;
            full = std::move(queue.free.back());
            queue.free.pop_back();
            return true;
        };
        if (makeQsoPieces(qso, pacing, piece, handOn)) {
            const std::lock_guard lock(queue.mutex);
            queue.made.push_back(std::move(piece));
            queue.finished = true;
        }
    } catch (...) {
        const std::lock_guard lock(queue.mutex);
        queue.failure = std::current_exception();
    }
    queue.changed.notify_all();
}

// The calling thread: writes the pieces in the order made, each buffer going
// back to be filled again once written. Returns the last piece, unwritten,
// or nothing once the making failed.
std::optional<QByteArray> writeMadePieces(PieceQueue &queue, const WriteBytes &write)
{
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock, [&queue] { return queue.failure || !queue.made.empty(); });
            if (queue.failure)
                return std::nullopt;
            piece = std::move(queue.made.front());
            queue.made.pop_front();
            if (queue.finished && queue.made.empty())
                return piece;
        }
        write(piece);
        piece.resize(0);
        {
            const std::lock_guard lock(queue.mutex);
            queue.free.push_back(std::move(piece));
        }
        queue.changed.notify_all();
    }
}

// Makes the QSO lines after what piece holds on a second thread and writes
// them on this one: the next pieces are made while the kernel copies this one.
// Leaves the last piece, unwritten, in piece. False, with nothing done, where
// no second thread is to be had (a limit on the user's processes). The thread
// has ended when this returns or throws.
bool writtenOnTwoThreads(QByteArrayView qso, const ContentPacing &pacing, QByteArray &piece,
                         const WriteBytes &write)
{
    PieceQueue queue;
    queue.free.resize(buffersInTurn - 1);
    for (QByteArray &buffer : queue.free)
        buffer.reserve(piece.capacity());
    std::thread maker;
    try {
        maker =
            std::thread(makePiecesInto, std::ref(queue), qso, std::cref(pacing), std::ref(piece));
    } catch (const std::system_error &) {
        return false;
    }
    std::optional<QByteArray> last;
    try {
        last = writeMadePieces(queue, write);
    } catch (...) {
        {
            const std::lock_guard lock(queue.mutex);
            queue.stop = true;
        }
        queue.changed.notify_all();
        maker.join();
        throw;
    }
    maker.join();
    if (queue.failure)
        std::rethrow_exception(queue.failure);
    piece = std::move(*last);
    return true;
}

} // namespace

void writeLogContent(const QString &path, const LogDocument &doc, const WriteBytes &write,
                     const ContentPacing &pacing)
{
    QByteArray piece;
    piece.reserve(pacing.pieceSize + 4096);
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

    writeLine(doc.startLine);
    for (const QString &tag : writtenHeaderTags) {
        for (const QString &value : doc.header.value(tag))
            writeLine(tag + u':' + value);
    }
    writeLine(doc.createdByLine);
    const QByteArrayView qso = doc.qso;
    if (qso.size() < pacing.twoThreadsFrom || !writtenOnTwoThreads(qso, pacing, piece, write)) {
        makeQsoPieces(qso, pacing, piece, [&write](QByteArray &full) {
            write(full);
            full.resize(0);
            return true;
        });
    }
    // Counting the QSO lines written is left to the rare failure.
    if (!appendLine(doc.endLine))
        unrepresentable(path, lineNumber + nonEmptyLines(qso) + 1);
    write(piece);
}

void writeLog(const QString &path, const LogDocument &doc, const ContentPacing &pacing)
{
    replaceFile(path, [&](const WriteBytes &write) {
        // A code page other than UTF-8: the whole content is made in UTF-8 and
        // transcoded once.
        if (!systemEncodingIsUtf8()) {
            QByteArray utf8;
            writeLogContent(
                path, doc, [&utf8](QByteArrayView bytes) { utf8.append(bytes); }, pacing);
            const std::optional<QByteArray> encoded = utf8ToCodePage(utf8);
            if (!encoded)
                unrepresentable(path, firstUnrepresentableLine(utf8));
            write(*encoded);
            return;
        }
        writeLogContent(path, doc, write, pacing);
    });
}
