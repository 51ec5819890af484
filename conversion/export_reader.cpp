// The export reader: the four-state sort of the export's lines into start
// line, header, created-by, QSO lines and end line, over one pass that finds,
// checks and upper-cases each line.
#include "export_reader.h"

#include "code_points.h"
#include "line_splitter.h"
#include "system_encoding.h"
#include "upper_case.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELTRO_SSE2 1
#else
#define PELTRO_SSE2 0
#endif

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw ReadError(what.toStdString());
}

[[noreturn]] void undecodable(const QString &path)
{
    fail(QStringLiteral("Cannot read %1: it is not valid text in the system encoding (%2)")
             .arg(path, QString::fromLatin1(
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

// Whether the line that begins at start is an e-mail line, which keeps its
// letters (the address is case-sensitive for some mail hosts), as far as its
// first six bytes tell: Unknown when one of them is beyond ASCII, as a
// character there may still upper-case to one of the keyword's letters.
enum class Email { No, Yes, Unknown };

Email emailLineAt(const char *text, qsizetype size, qsizetype start)
{
    constexpr char keyword[] = "EMAIL:";
    for (qsizetype k = 0; k < 6; ++k) {
        if (start + k >= size)
            return Email::No;
        const auto b = (unsigned char)text[start + k];
        if (b >= 0x80)
            return Email::Unknown;
        const auto upper = (unsigned char)(unsigned(b - 'a') < 26u ? b - ('a' - 'A') : b);
        if (upper != (unsigned char)keyword[k])
            return Email::No;
    }
    return Email::Yes;
}

// The e-mail test of a line beyond ASCII among its first six bytes: its first
// six characters upper-cased.
bool isEmailLine(QByteArrayView line)
{
    const QString text = toText(line);
    const qsizetype six = afterFirstCodePoints(text, 6);
    return six >= 0 && text.first(six).toUpper() == u"EMAIL:";
}

// Whether line begins with the keyword; inline, as it is asked several times of every line.
template <qsizetype n> bool begins(QByteArrayView line, const char (&keyword)[n])
{
    return line.size() >= n - 1 && std::memcmp(line.data(), keyword, n - 1) == 0;
}

// Copies size bytes from from down to to, which lies before it in the same
// buffer: sixteen at a time where the two are at least that far apart, so
// that no store reaches a byte not yet loaded.
void moveDown(char *to, const char *from, qsizetype size)
{
#if PELTRO_SSE2
    if (from - to >= 16 && size >= 16) {
        qsizetype k = 0;
        for (; k + 16 <= size; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + k)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + size - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + size - 16)));
        return;
    }
#endif
    std::memmove(to, from, size_t(size));
}

enum class State { BeforeStart, Header, Qso, AfterEnd };

// An export's header holds a few dozen tags; no log has thousands.
constexpr qsizetype maxHeaderTags = 20000;

// A read of the export going on on a thread of its own, and how far the sort
// behind it may go: every line before a LF is whole.
struct ReadBehind
{
    std::mutex mutex;
    std::condition_variable moved;
    qsizetype wholeLines = 0; // the bytes read up to and including the last LF
    bool ended = false;
    std::exception_ptr failure; // the read's, once it ended
};

// The sort of one export's lines. QSO lines are moved down to the front of the
// content itself, each followed by '\n', so that the document keeps the bytes
// read instead of a copy: a line never needs more room than it and its
// terminator had, unless it is the last line and has no terminator, or its
// upper-cased form is longer. From the first line that does not fit, the QSO
// lines go to a buffer of their own, appended at the end.
struct Sorter
{
    const QString &path;
    char *text;     // the export's bytes, one more of room while they are read
    qsizetype size; // the export's
    // The lines before limit are whole and may be sorted: all of the export
    // once it is read.
    qsizetype limit;
    LogDocument &doc;
    ReadBehind *read = nullptr; // the read going on, none once it ended
    State state = State::BeforeStart;
    qsizetype kept = 0; // bytes of QSO lines at the front of text
    qsizetype qsoLines = 0;
    QByteArray spilled{};  // QSO lines that did not fit there
    qsizetype lines = 0;   // lines read
    qsizetype badLine = 0; // the number of the header line without a colon, 0 for none

    // Whether lines are still sorted, not only counted and checked.
    bool sorting() const { return badLine == 0 && state != State::AfterEnd; }

    // Bytes that are not strict UTF-8 fail the read before anything else: the
    // document is left as it was before the read.
    [[noreturn]] void undecodableContent()
    {
        doc = {};
        undecodable(path);
    }

    // Throws the read's failure, which comes before any of the sort's, leaving
    // the document as a read that failed before the sort would.
    [[noreturn]] void readFailed()
    {
        doc = {};
        std::rethrow_exception(read->failure);
    }

    // Takes in the lines read since the last call: waits until the read holds
    // more whole lines than the sort took, or has ended, when all of the
    // export is there or the read's failure is thrown. False when nothing is
    // left to sort.
    bool readOn()
    {
        if (read == nullptr)
            return false;
        std::unique_lock lock(read->mutex);
        read->moved.wait(lock, [this] { return read->ended || read->wholeLines > limit; });
        if (!read->ended) {
            limit = read->wholeLines;
            return true;
        }
        lock.unlock();
        if (read->failure)
            readFailed();
        read = nullptr;
        const bool more = limit < size;
        limit = size;
        return more;
    }

    // On a failure of the sort: waits for the read to end and throws its
    // failure if it had one.
    void awaitRead()
    {
        if (read == nullptr)
            return;
        std::unique_lock lock(read->mutex);
        read->moved.wait(lock, [this] { return read->ended; });
        lock.unlock();
        if (read->failure)
            readFailed();
    }

    // line lies in content (inContent) or in a buffer of its own.
    void keepQso(QByteArrayView line, bool inContent, qsizetype nextStart)
    {
        ++qsoLines;
        if (spilled.isEmpty() && kept + line.size() + 1 <= nextStart) {
            char *const to = text + kept;
            if (!inContent)
                std::memcpy(to, line.data(), size_t(line.size()));
            else if (line.data() != to)
                moveDown(to, line.data(), line.size());
            to[line.size()] = '\n';
            kept += line.size() + 1;
        } else {
            spilled += line;
            spilled += '\n';
        }
    }

    // Whether the QSO lines from start on may go straight to their place,
    // upper-cased on the way (see moveQsoLines): in the header or among the
    // QSO lines, far enough behind the lines kept.
    bool movesStraight(qsizetype start) const
    {
        return (state == State::Header || state == State::Qso) && spilled.isEmpty() &&
               start - kept >= qsoRunDistance;
    }

    // Takes the run of QSO lines from start on that moveQsoLines moves
    // straight to their place. Returns where the line after the run begins:
    // start when there is no such run.
    qsizetype takeRun(qsizetype start)
    {
        const MovedRun run = moveQsoLines(text, limit, start, kept);
        qsoLines += run.lines;
        lines += run.lines;
        kept = run.to;
        if (run.lines > 0)
            state = State::Qso;
        if (!run.stoppedInLine)
            return run.from;
        if (!run.scan.valid)
            undecodableContent();
        keepMoved(run.from, run.scan);
        ++lines;
        return run.scan.next;
    }

    // Keeps the QSO line that moveQsoLines stopped in: its scan wrote it at
    // the end of the lines kept up to scan.rest, from where the upper-casing
    // goes on.
    void keepMoved(qsizetype start, const LineScan &scan)
    {
        char *const to = text + kept;
        const qsizetype length = scan.end - start;
        const qsizetype done = scan.rest - start;
        std::memmove(to + done, text + scan.rest, size_t(length - done));
        QByteArray grown;
        const QByteArrayView line = upperCaseRest(to, length, done, grown);
        keepQso(line, line.data() == to, scan.next);
        state = State::Qso;
    }

    // Throws the failure to decode when the export holds bytes that are not
    // strict UTF-8 from start on: that failure comes before any other but the
    // read's, so the whole export is waited for.
    void checkRest(qsizetype start)
    {
        while (readOn()) {
        }
        while (start < limit) {
            const LineScan scan = scanLine(text, limit, start, nullptr);
            if (!scan.valid)
                undecodableContent();
            start = scan.next;
        }
    }

    void addToHeader(const QString &tag, const QString &value, qsizetype next)
    {
        auto entry = doc.header.find(tag);
        if (entry == doc.header.end()) {
            // Qt 6.4 adds to the header table without a way to report running
            // out of memory (the process ends), so a header of absurdly many
            // tags is refused while the table is still small.
            if (doc.header.size() >= maxHeaderTags) {
                checkRest(next);
                fail(QStringLiteral("Cannot read %1: its header has more than %2 different tags")
                         .arg(path, QString::number(maxHeaderTags)));
            }
            entry = doc.header.insert(tag, {});
        }
        entry->append(value);
    }

    // Acts on the upper-cased line, which lies in content (inContent) or in a
    // buffer of its own; false for a header line without a colon.
    bool take(QByteArrayView line, bool inContent, qsizetype next)
    {
        switch (state) {
        case State::BeforeStart:
            if (begins(line, "START-OF-LOG:")) {
                doc.startLine = toText(line);
                state = State::Header;
            }
            break;
        case State::Header:
            if (begins(line, "QSO:")) {
                keepQso(line, inContent, next);
                state = State::Qso;
            } else if (line.isEmpty()) {
                // blank lines in the header carry nothing
            } else if (begins(line, "CREATED-BY: ")) {
                doc.createdByLine = toText(line) + u' ' + converterSignature;
            } else if (const qsizetype colon = line.indexOf(':'); colon >= 0) {
                addToHeader(toText(line.first(colon)), toText(line.sliced(colon + 1)), next);
            } else {
                return false;
            }
            break;
        case State::Qso:
            if (line.isEmpty() || begins(line, "QSO:")) {
                keepQso(line, inContent, next);
            } else if (begins(line, "END-OF-LOG:")) {
                doc.endLine = toText(line);
                state = State::AfterEnd;
            }
            break;
        case State::AfterEnd:
            break;
        }
        return true;
    }

    // Reads the line at start, sorting it while the sort goes on. Returns where
    // the next line begins.
    qsizetype takeLine(qsizetype start)
    {
        ++lines;
        if (!sorting()) {
            const LineScan scan = scanLine(text, limit, start, nullptr);
            if (!scan.valid)
                undecodableContent();
            return scan.next;
        }
        const Email email = emailLineAt(text, limit, start);
        const LineScan scan =
            scanLine(text, limit, start, email == Email::No ? text + start : nullptr);
        if (!scan.valid)
            undecodableContent();
        QByteArrayView line(text + start, scan.end - start);
        QByteArray grown; // the upper-cased form of a line that did not keep its length
        if (email == Email::No && scan.rest >= 0)
            line = upperCaseRest(text + start, line.size(), scan.rest - start, grown);
        else if (email == Email::Unknown && !isEmailLine(line))
            line = upperCaseRest(text + start, line.size(), 0, grown);
        if (!take(line, grown.isEmpty(), scan.next))
            badLine = lines;
        return scan.next;
    }

    // Each line is found, checked and upper-cased in one pass, then sorted;
    // runs of QSO lines go straight to their place. The whole file's line
    // count comes first, even when a header line without a colon stops the
    // sort: the sort stops storing there and only counts on; and bytes that
    // do not decode anywhere fail the read before anything else.
    void sortLines()
    {
        for (qsizetype start = 0; start < limit || readOn();) {
            const qsizetype afterRun = sorting() && movesStraight(start) ? takeRun(start) : start;
            start = afterRun != start ? afterRun : takeLine(start);
        }
    }

    // Reports the counts and stores the QSO lines, kept at the front of
    // content (the bytes sorted) and spilled, in the document.
    void finish(QByteArray &content, const Report &report)
    {
        report(QStringLiteral("Read %1 lines from %2").arg(lines).arg(path));
        if (badLine > 0)
            fail(QStringLiteral("Cannot read %1: line %2 is a header line without a colon")
                     .arg(path, QString::number(badLine)));
        content.truncate(kept);
        content += spilled;
        doc.qso = std::move(content);
        report(QStringLiteral("Read %1 QSO lines.").arg(qsoLines));
    }
};

// Joins the reading thread, where one was started, on every way out of the
// sort behind it.
struct JoinedThread
{
    std::thread thread;
    ~JoinedThread()
    {
        if (thread.joinable())
            thread.join();
    }
};

// The sort runs behind the read, on the bytes the kernel has just put in the
// cache, so that a large export costs little more than its read: the read
// goes on in pieces on a thread of its own, and the sort takes each line once
// a LF after it has been read.
void sortBehindRead(const QString &path, LogDocument &doc, const Report &report,
                    qsizetype pieceSize)
{
    QByteArray content;
    Sorter sorter{.path = path, .text = nullptr, .size = 0, .limit = 0, .doc = doc};
    withOpenedExport(path, [&](const OpenedExport &file) {
        content = bufferFor(file);
        char *const text = content.data();
        ReadBehind read;
        sorter.text = text;
        sorter.size = file.before.size;
        sorter.read = &read;
        const auto readPieces = [&] {
            std::exception_ptr failure;
            qsizetype searched = 0;
            try {
                readUnchanged(path, file, text, pieceSize, [&](qsizetype got) {
                    // Not the byte more of a file that grew: its read fails.
                    const qsizetype from = searched;
                    searched = std::min(got, file.before.size);
                    const char *const afterLf =
                        std::find(std::make_reverse_iterator(text + searched),
                                  std::make_reverse_iterator(text + from), '\n')
                            .base();
                    if (afterLf == text + from)
                        return; // no LF among the bytes just read
                    const std::lock_guard lock(read.mutex);
                    read.wholeLines = afterLf - text;
                    read.moved.notify_one();
                });
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(read.mutex);
            read.failure = failure;
            read.ended = true;
            read.moved.notify_one();
        };
        JoinedThread reader;
        try {
            reader.thread = std::thread(readPieces);
        } catch (const std::system_error &) {
            // No second thread to be had (a limit on the user's processes):
            // the export is read here, whole, and then sorted.
            readPieces();
        }
        try {
            sorter.sortLines();
        } catch (...) {
            sorter.awaitRead();
            throw;
        }
    });
    sorter.finish(content, report);
}

} // namespace

void decodeAndSortExport(QByteArray content, const QString &path, LogDocument &doc,
                         const Report &report)
{
    // One transcoding to UTF-8 here, and one back in the writer; in between
    // everything works on UTF-8 alone.
    if (!systemEncodingIsUtf8()) {
        std::optional<QByteArray> utf8 = codePageToUtf8(content);
        if (!utf8)
            undecodable(path);
        content = std::move(*utf8);
    }

    Sorter sorter{.path = path,
                  .text = content.data(),
                  .size = content.size(),
                  .limit = content.size(),
                  .doc = doc};
    sorter.sortLines();
    sorter.finish(content, report);
}

void readExportFile(const QString &path, LogDocument &doc, const Report &report,
                    const ReadPacing &pacing)
{
    // Refused by name first, so that a pipe or a device is not even opened.
    const QFileInfo info(path);
    if (info.isDir())
        fail(QStringLiteral("Cannot open %1: it is a folder").arg(path));
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("Cannot open %1: it is not a regular file").arg(path));
    // The size by name only chooses the pacing: the opened file is checked
    // either way. Another code page is transcoded whole before the sort.
    if (info.size() < pacing.threadedFrom || !systemEncodingIsUtf8())
        decodeAndSortExport(readExport(path), path, doc, report);
    else
        sortBehindRead(path, doc, report, pacing.pieceSize);
}
