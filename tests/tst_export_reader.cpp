// Reading exports: line boundaries, the four-state sort of lines, upper-casing
// with the e-mail exemption, the two counts, and every way a read can fail.
#include "block_widths.h"
#include "export_reader.h"
#include "failing_export.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

struct Read
{
    LogDocument doc;
    QStringList messages;
    QString error;
    QString path;                   // the export's, as the messages name it
    bool reportedElsewhere = false; // a report came from a thread other than the caller's
};

// A per cent sign in the path must not be taken for a place-holder of a message.
const QString exportPath = u"/logs/export%2.log"_s;

template <typename Read_> Read reading(Read_ read)
{
    Read r;
    QThread *const caller = QThread::currentThread();
    try {
        read(r.doc, [&r, caller](const QString &m) {
            r.messages << m;
            r.reportedElsewhere |= QThread::currentThread() != caller;
        });
    } catch (const ReadError &e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}

// The read of an export's content from memory, as if from exportPath.
Read readContent(const QByteArray &content)
{
    Read r = reading([&](LogDocument &doc, const Report &report) {
        decodeAndSortExport(content, exportPath, doc, report);
    });
    r.path = exportPath;
    return r;
}

Read readFile(const QString &path, const ReadPacing &pacing = {})
{
    Read r = reading(
        [&](LogDocument &doc, const Report &report) { readExportFile(path, doc, report, pacing); });
    r.path = path;
    return r;
}

// The ways each row's export is read: 0 from memory, as if from exportPath;
// otherwise from a file, on two threads, in pieces of that many bytes, so that
// lines, CR LF pairs and characters fall across pieces and the sort catches
// up with the read again and again.
constexpr qsizetype pieceSizes[] = {0, 1, 3, 64};

// The row's name for the way it is read.
QByteArray readingName(const char *name, qsizetype piece)
{
    return piece == 0 ? QByteArray(name)
                      : name + QByteArrayLiteral(", behind a read in pieces of ") +
                            QByteArray::number(piece);
}

// content read the way piece tells: the two-thread read of a small file.
Read readAs(const QByteArray &content, qsizetype piece)
{
    if (piece == 0)
        return readContent(content);
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"export%2.log"_s);
    writeFile(path, content);
    return readFile(path, {.threadedFrom = 0, .pieceSize = piece});
}

const QString signature = QStringLiteral("Converted by ZEFTU PELTRO_conv. " PELTRO_VERSION);

// An export of n QSO lines of 73 bytes each.
QByteArray exportWithQsos(int n)
{
    return exportWithQsoLines("START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\n", n);
}

// The export with text as a header value and on a QSO line.
QByteArray exportHolding(const QString &text)
{
    return "START-OF-LOG: 3.0\nNAME:" + text.toUtf8() + "\nQSO: " + text.toUtf8() + '\n';
}

// The upper-cased document of exportHolding(text), by Qt's mapping of the whole text.
QStringList upperCasedDocument(const QString &text)
{
    const QString upper = text.toUpper();
    return {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] ["_s + upper + u']',
            u"qso [QSO: "_s + upper + u']'};
}

// A start line and one header tag more than a Load takes.
QByteArray headerOfTooManyTags()
{
    QByteArray header = "START-OF-LOG: 3.0\n";
    for (int i = 0; i <= 20000; ++i)
        header += "TAG" + QByteArray::number(i) + ": x\n";
    return header;
}

#ifdef Q_OS_LINUX
// The export whose first read the read below cuts to half of what it asks
// for, and what then happens to the file, as another program might do it
// while the Load runs.
std::string interruptedExport;
std::function<void()> meanwhile;

bool isInterruptedExport(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 && std::string(target, size_t(length)) == interruptedExport;
}
#endif

} // namespace

#ifdef Q_OS_LINUX
// In front of the C library's read for this test program.
extern "C" ssize_t read(int fd, void *bytes, size_t count)
{
    static const auto through =
        reinterpret_cast<ssize_t (*)(int, void *, size_t)>(dlsym(RTLD_NEXT, "read"));
    if (!meanwhile || !isInterruptedExport(fd))
        return through(fd, bytes, count);
    const ssize_t n = through(fd, bytes, count / 2);
    std::exchange(meanwhile, {})();
    return n;
}
#endif

class TestExportReader : public QObject
{
    Q_OBJECT

private slots:
    void lineBoundaries_data();
    void lineBoundaries();
    void sortsLines_data();
    void sortsLines();
    void failures_data();
    void failures();
    void files_data();
    void files();
    void openedFileChecked_data();
    void openedFileChecked();
    void everyByteRead_data();
    void everyByteRead();
    void changedWhileRead_data();
    void changedWhileRead();
    void readFailureComesFirst_data();
    void readFailureComesFirst();
    void upperCasing_data();
    void upperCasing();
    void upperCasesEveryCharacter();
    void upperCasingTakesLinearTime();
    void headerTags_data();
    void headerTags();
};

void TestExportReader::lineBoundaries_data()
{
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    const struct Case
    {
        const char *name;
        QString text;
        QStringList lines;
    } cases[] = {
        {"empty content has no lines", u""_s, {}},
        {"no terminator", u"a"_s, {u"a"_s}},
        {"final LF adds no line", u"a\n"_s, {u"a"_s}},
        {"lone LF is one empty line", u"\n"_s, {u""_s}},
        {"CR LF counts once", u"a\r\nb\r\n"_s, {u"a"_s, u"b"_s}},
        {"CR alone", u"a\rb"_s, {u"a"_s, u"b"_s}},
        {"LF CR is two ends", u"a\n\rb"_s, {u"a"_s, u""_s, u"b"_s}},
        {"CR CR LF is two ends", u"a\r\r\nb"_s, {u"a"_s, u""_s, u"b"_s}},
        {"empty lines kept", u"a\n\n\nb"_s, {u"a"_s, u""_s, u""_s, u"b"_s}},
        {"VT", u"a\vb"_s, {u"a"_s, u"b"_s}},
        {"FF", u"a\fb"_s, {u"a"_s, u"b"_s}},
        {"FS GS RS",
         u"a\x1c"
         "b\x1d"
         "c\x1e"
         "d"_s,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"NEL", u"a\u0085b"_s, {u"a"_s, u"b"_s}},
        {"line and paragraph separators", u"a\u2028b\u2029c"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {"a character whose last byte is 0x85 is no NEL", u"a\u0145b"_s, {u"a\u0145b"_s}},
        {"characters that begin as the separators do are none",
         u"a\u00a0b\u2026c\u2027d\u202ae"_s,
         {u"a\u00a0b\u2026c\u2027d\u202ae"_s}},
        {"ends past a run of sixteen plain characters",
         u"0123456789abcdefghij\nklmnopqrstuvwxyz0123\u0085"
         "x"_s,
         {u"0123456789abcdefghij"_s, u"klmnopqrstuvwxyz0123"_s, u"x"_s}},
        {"characters beyond ASCII inside long runs",
         u"0123456789abcdef\u00e90123456789abcdef\U0001F4FB\u2029z"_s,
         {u"0123456789abcdef\u00e90123456789abcdef\U0001F4FB"_s, u"z"_s}},
        {"tab and US are not boundaries",
         u"a\tb\x1f"
         "c"_s,
         {u"a\tb\x1f"
          "c"_s}},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : pieceSizes)
            QTest::newRow(readingName(c.name, piece).constData()) << piece << c.text << c.lines;
    }
}

void TestExportReader::lineBoundaries()
{
    QFETCH(qsizetype, piece);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QByteArray utf8 = text.toUtf8();
    QStringList split;
    for (const QByteArray &line : splitLines(utf8))
        split << QString::fromUtf8(line);
    QCOMPARE(split, lines);
    // The reader finds as many: before a start line it only counts them.
    const std::optional<QByteArray> local = inSystemEncoding(utf8);
    if (!local)
        QSKIP("the system code page cannot hold this row's text");
    const Read r = readAs(*local, piece);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.messages, (QStringList{u"Read %1 lines from %2"_s.arg(lines.size()).arg(r.path),
                                      u"Read 0 QSO lines."_s}));
}

void TestExportReader::sortsLines_data()
{
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("qsoCount");
    const QString createdByLine = u"createdByLine [CREATED-BY: LOGGER 4.15 "_s + signature + u"]"_s;
    const struct Case
    {
        const char *name;
        QByteArray content;
        QStringList document;
        int lines;
        int qsoCount;
    } cases[] = {
        {"empty file", "", {}, 0, 0},
        {"ordinary log, CR LF",
         "START-OF-LOG: 3.0\r\nCALLSIGN: VK1ABC\r\nCREATED-BY: Logger 4.15\r\n"
         "QSO: 144000 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002\r\nEND-OF-LOG:\r\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [CALLSIGN] [ VK1ABC]"_s, createdByLine,
          u"qso [QSO: 144000 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002]"_s,
          u"endLine [END-OF-LOG:]"_s},
         5,
         1},
        {"lower-case keywords recognised and stored upper-case",
         "start-of-log: 3.0\nname: jo bloggs\ncreated-by: Logger 4.15\nqso: 1 a\nend-of-log:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ JO BLOGGS]"_s, createdByLine,
          u"qso [QSO: 1 A]"_s, u"endLine [END-OF-LOG:]"_s},
         5,
         1},
        {"lines before the start and after the end count only as lines",
         "junk\nSTART-OF-LOG: 3.0\nQSO: 1\nEND-OF-LOG:\nQSO: 2\n\nmore: junk\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"endLine [END-OF-LOG:]"_s},
         7,
         1},
        {"blank in header skipped, blanks among QSO lines kept",
         "START-OF-LOG: 3.0\n\nNAME: X\n\nQSO: 1\n\nQSO: 2\n\n\nEND-OF-LOG:\n\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ X]"_s, u"qso [QSO: 1]"_s,
          u"qso []"_s, u"qso [QSO: 2]"_s, u"qso []"_s, u"qso []"_s, u"endLine [END-OF-LOG:]"_s},
         11,
         5},
        {"no end line keeps QSO and empty lines to the end",
         "START-OF-LOG: 3.0\nQSO: 1\n\nQSO: 2\n\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"qso []"_s, u"qso [QSO: 2]"_s,
          u"qso []"_s},
         5,
         4},
        {"no QSO line: the end line is a header entry",
         "START-OF-LOG: 3.0\nNAME: X\nEND-OF-LOG:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [END-OF-LOG] []"_s, u"header [NAME] [ X]"_s},
         3,
         0},
        {"second start line: header entry in the header, dropped among QSO lines",
         "START-OF-LOG: 3.0\nSTART-OF-LOG: 2.0\nQSO: 1\nSTART-OF-LOG: 1.0\nEND-OF-LOG:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [START-OF-LOG] [ 2.0]"_s, u"qso [QSO: 1]"_s,
          u"endLine [END-OF-LOG:]"_s},
         5,
         1},
        {"created-by: needs its blank, last wins, dropped after QSO lines",
         "START-OF-LOG: 3.0\nCREATED-BY:X\nCREATED-BY: first\nCREATED-BY: Logger 4.15\n"
         "QSO: 1\nCREATED-BY: late\nNAME: late\nEND-OF-LOG:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [CREATED-BY] [X]"_s, createdByLine,
          u"qso [QSO: 1]"_s, u"endLine [END-OF-LOG:]"_s},
         8,
         1},
        {"indented QSO line: header entry, then dropped",
         "START-OF-LOG: 3.0\n QSO: 0\nQSO: 1\n QSO: 2\nEND-OF-LOG:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [ QSO] [ 0]"_s, u"qso [QSO: 1]"_s,
          u"endLine [END-OF-LOG:]"_s},
         5,
         1},
        {"tags and values taken exactly at the first colon",
         "START-OF-LOG: 3.0\nSOAPBOX: one\nNAME : X\nSOAPBOX:two: 2\nCLUB:\nSOAPBOX:  three \n"
         "QSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [CLUB] []"_s, u"header [NAME ] [ X]"_s,
          u"header [SOAPBOX] [ ONE]"_s, u"header [SOAPBOX] [TWO: 2]"_s,
          u"header [SOAPBOX] [  THREE ]"_s, u"qso [QSO: 1]"_s},
         7,
         1},
        {"e-mail lines keep their letters, tag included",
         "START-OF-LOG: 3.0\nEMAIL: Jo.Bloggs@Example.org\nemail: Second@Example.org\n"
         "Email:x\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [EMAIL] [ Jo.Bloggs@Example.org]"_s,
          u"header [Email] [x]"_s, u"header [email] [ Second@Example.org]"_s, u"qso [QSO: 1]"_s},
         5,
         1},
        {"a tag that only begins with EMAIL is upper-cased",
         "START-OF-LOG: 3.0\nEMAILS: Jo@Example.org\nEmail\xc3\xa9: Jo@Example.org\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [EMAILS] [ JO@EXAMPLE.ORG]"_s,
          u"header [EMAIL\u00c9] [ JO@EXAMPLE.ORG]"_s, u"qso [QSO: 1]"_s},
         4,
         1},
        {"e-mail test upper-cases its six characters (dotless i)",
         "START-OF-LOG: 3.0\nema\xc4\xb1l: Jo@Example.org\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [ema\u0131l] [ Jo@Example.org]"_s,
          u"qso [QSO: 1]"_s},
         3,
         1},
        {"full upper-case mapping",
         "START-OF-LOG: 3.0\nNAME: Stra\xc3\x9f"
         "e \xc3\xa9t\xc3\xa9\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ STRASSE \u00c9T\u00c9]"_s,
          u"qso [QSO: 1]"_s},
         3,
         1},
        {"short lower-case QSO keyword line",
         "START-OF-LOG: 3.0\nqso:\nEND-OF-LOG:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO:]"_s, u"endLine [END-OF-LOG:]"_s},
         3,
         1},
        {"lines beyond ASCII are upper-cased before the keyword tests",
         "START-OF-LOG: 3.0\nq\xc5\xbfo: 1 \xc3\xa9\nend-of-log:\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1 \u00c9]"_s, u"endLine [END-OF-LOG:]"_s},
         3,
         1},
        {"QSO lines that grow when upper-cased keep their order",
         "START-OF-LOG: 3.0\nqso: " + QByteArray("\xc5\x89").repeated(20) +
             "\nqso: " + QByteArray("\xc9\x90").repeated(20) + "\nQSO: 3\n\nQSO: 4\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: "_s + u"\u02bcN"_s.repeated(20) + u"]"_s,
          u"qso [QSO: "_s + u"\u2c6f"_s.repeated(20) + u"]"_s, u"qso [QSO: 3]"_s, u"qso []"_s,
          u"qso [QSO: 4]"_s},
         6,
         5},
        {"a lower-case z at the very end, past the last block of sixteen bytes",
         "START-OF-LOG: 3.0\nqso: xyz",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: XYZ]"_s},
         2,
         1},
        {"a lower-case z a byte at a time after a character that grows",
         "START-OF-LOG: 3.0\nname: \xc3\x9fz\nqso: \xc3\x9fz\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ SSZ]"_s, u"qso [QSO: SSZ]"_s},
         3,
         1},
        {"the edges of UTF-8 that are valid",
         "START-OF-LOG: 3.0\nQSO: \xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf\xf0\x90\x80\x80"
         "\xf4\x8f\xbf\xbf\n",
         {u"startLine [START-OF-LOG: 3.0]"_s,
          u"qso [QSO: \u0800\ud7ff\uffff\U00010000\U0010ffff]"_s},
         2,
         1},
        {"last QSO line without a terminator",
         "START-OF-LOG: 3.0\nQSO: 1\nqso: 2",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"qso [QSO: 2]"_s},
         3,
         2},
        {"a byte-order mark inside a line is a character",
         "START-OF-LOG: 3.0\nNAME: \xef\xbb\xbfx\nQSO: 1 \xef\xbb\xbf\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ \ufeffX]"_s,
          u"qso [QSO: 1 \ufeff]"_s},
         3,
         1},
        {"no start line gives an empty document", "NAME: X\nQSO: 1\nEND-OF-LOG:\n", {}, 3, 0},
        {"byte-order mark hides the start line",
         "\xef\xbb\xbfSTART-OF-LOG: 3.0\nQSO: 1\n",
         {},
         2,
         0},
        {"byte-order mark, then a later start line",
         "\xef\xbb\xbfSTART-OF-LOG: 3.0\nSTART-OF-LOG: 3.0\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s},
         3,
         1},
        {"NEL inside UTF-8 ends a line",
         "START-OF-LOG: 3.0\xc2\x85QSO: 1",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s},
         2,
         1},
        {"NUL bytes are characters",
         QByteArray("START-OF-LOG: 3.0\nNAME: a") + '\0' + "b\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s,
          QStringLiteral("header [NAME] [ A") + QChar(0) + u"B]"_s, u"qso [QSO: 1]"_s},
         3,
         1},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : pieceSizes)
            QTest::newRow(readingName(c.name, piece).constData())
                << piece << c.content << c.document << c.lines << c.qsoCount;
    }
}

void TestExportReader::sortsLines()
{
    QFETCH(qsizetype, piece);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, document);
    QFETCH(int, lines);
    QFETCH(int, qsoCount);
    const std::optional<QByteArray> local = inSystemEncoding(content);
    if (!local)
        QSKIP("the system code page cannot hold this row's text");
    const Read r = readAs(*local, piece);
    QCOMPARE(r.error, QString());
    QCOMPARE(dump(r.doc), document);
    QCOMPARE(r.messages,
             (QStringList{QStringLiteral("Read %1 lines from %2").arg(lines).arg(r.path),
                          QStringLiteral("Read %1 QSO lines.").arg(qsoCount)}));
    QVERIFY(!r.reportedElsewhere);
}

void TestExportReader::failures_data()
{
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<int>("linesReported"); // -1: no message at all
    QTest::addColumn<QString>("errorPart");
    const QByteArray tooManyTags = headerOfTooManyTags();
    const struct Case
    {
        const char *name;
        QByteArray content;
        QStringList document;
        int linesReported;
        QString errorPart;
    } cases[] = {
        {"invalid UTF-8", "START-OF-LOG: 3.0\nNAME: \xff\nQSO: 1\n", {}, -1, u"not valid text"_s},
        {"cut off inside a multi-byte character",
         "START-OF-LOG: 3.0\nNAME: \xc3",
         {},
         -1,
         u"not valid text"_s},
        {"invalid UTF-8 after the end line",
         "START-OF-LOG: 3.0\nQSO: 1\nEND-OF-LOG:\n\xed\xa0\x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"overlong form of a three-byte character on a QSO line",
         "START-OF-LOG: 3.0\nQSO: 1\nQSO: 2 \xe0\x80\x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"beyond U+10FFFF on a QSO line",
         "START-OF-LOG: 3.0\nQSO: 1\nQSO: 2 \xf4\x90\x80\x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"a byte that never begins a character on a QSO line",
         "START-OF-LOG: 3.0\nQSO: 1\nQSO: 2 \xf5\x80\x80\x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"a continuation byte alone on a QSO line",
         "START-OF-LOG: 3.0\nQSO: 1\nQSO: 2 \x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"a four-byte character cut off by the end",
         "START-OF-LOG: 3.0\nQSO: 1\nQSO: 2 \xf0\x9f\x93",
         {},
         -1,
         u"not valid text"_s},
        {"invalid UTF-8 after a header line without a colon",
         "START-OF-LOG: 3.0\nno colon\nQSO: 1 \xc0\x80\n",
         {},
         -1,
         u"not valid text"_s},
        {"overlong form of an ASCII character",
         QByteArray(40, 'x') + "\xc1\x81\n",
         {},
         -1,
         u"not valid text"_s},
        {"header line without a colon",
         "START-OF-LOG: 3.0\nNAME: X\nCREATED-BY: Logger 4.15\nno colon here\nCLUB: Y\nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s, u"header [NAME] [ X]"_s,
          u"createdByLine [CREATED-BY: LOGGER 4.15 "_s + signature + u"]"_s},
         6,
         u"line 4"_s},
        {"an undecodable byte after too many header tags",
         tooManyTags + "QSO: 1 \xff\n",
         {},
         -1,
         u"not valid text"_s},
        {"header line of blanks",
         "START-OF-LOG: 3.0\n   \nQSO: 1\n",
         {u"startLine [START-OF-LOG: 3.0]"_s},
         3,
         u"line 2"_s},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : pieceSizes)
            QTest::newRow(readingName(c.name, piece).constData())
                << piece << c.content << c.document << c.linesReported << c.errorPart;
    }
}

void TestExportReader::failures()
{
    QFETCH(qsizetype, piece);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, document);
    QFETCH(int, linesReported);
    QFETCH(QString, errorPart);
    if (errorPart == u"not valid text" && !systemEncodingIsUtf8() && codePageToUtf8(content))
        QSKIP("these bytes are text in the system code page (its undefined bytes: tst_code_page)");

    const Read r = readAs(content, piece);
    QVERIFY2(r.error.startsWith(u"Cannot read "_s + r.path + u": "_s), qPrintable(r.error));
    QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
    QCOMPARE(dump(r.doc), document);
    const QStringList messages =
        linesReported < 0
            ? QStringList()
            : QStringList{QStringLiteral("Read %1 lines from %2").arg(linesReported).arg(r.path)};
    QCOMPARE(r.messages, messages);
}

void TestExportReader::files_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("errorPart"); // empty: the read succeeds
    const struct Case
    {
        const char *name;
        const char *kind;
        QString errorPart;
    } cases[] = {
        {"a regular file is read", "file", {}},
        {"through a symbolic link to a regular file", "link to file", {}},
        {"missing file", "missing", u"Cannot open"_s},
        {"a folder", "folder", u"it is a folder"_s},
        {"a named pipe without a writer", "pipe", u"not a regular file"_s},
        {"a symbolic link to a named pipe", "link to pipe", u"not a regular file"_s},
        {"a device that never ends", "/dev/zero", u"not a regular file"_s},
        {"a device that gives nothing", "/dev/null", u"not a regular file"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.kind) << c.errorPart;
}

// Only a regular file is read; anything else fails at once, without waiting
// for a writer or reading for ever.
void TestExportReader::files()
{
    QFETCH(QString, kind);
    QFETCH(QString, errorPart);
#ifndef Q_OS_UNIX
    if (kind != u"file" && kind != u"missing" && kind != u"folder")
        QSKIP("symbolic links, named pipes and devices are made or named with POSIX calls");
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath(u"file.log"_s);
    writeFile(file, "START-OF-LOG: 3.0\nQSO: 1\n");
    const QString pipe = dir.filePath(u"pipe.log"_s);
#ifdef Q_OS_UNIX
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
#endif
    const QString path = kind.startsWith(u'/') ? kind : dir.filePath(u"export%2.log"_s);
    if (kind == u"file")
        QVERIFY(QFile::copy(file, path));
    else if (kind == u"link to file")
        QVERIFY(QFile::link(file, path));
    else if (kind == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(u"export%2.log"_s));
#ifdef Q_OS_UNIX
    else if (kind == u"pipe")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    else if (kind == u"link to pipe")
        QVERIFY(QFile::link(pipe, path));

    QElapsedTimer timer;
    timer.start();
    const Read r = readFile(path);
    QCOMPARE_LT(timer.elapsed(), 1000);
    if (errorPart.isEmpty()) {
        QCOMPARE(r.error, QString());
        QCOMPARE(dump(r.doc), (QStringList{u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s}));
        QCOMPARE(r.messages, (QStringList{QStringLiteral("Read 2 lines from %1").arg(path),
                                          u"Read 1 QSO lines."_s}));
        return;
    }
    QVERIFY2(r.error.contains(path), qPrintable(r.error));
    QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
    QCOMPARE(dump(r.doc), QStringList());
    QCOMPARE(r.messages, QStringList());
}

void TestExportReader::openedFileChecked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const struct Case
    {
        const char *name;
        const char *kind;
        const char *reason;
    } cases[] = {
        {"a named pipe without a writer", "pipe", "it is not a regular file"},
        {"a device that never ends", "/dev/zero", "it is not a regular file"},
        {"a folder", "folder", "it is a folder"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.kind) << QString::fromUtf8(c.reason);
}

// What the export turned into after the look by name is checked once it is
// open: the read of the opened file refuses it without waiting on a writer.
void TestExportReader::openedFileChecked()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
#ifndef Q_OS_UNIX
    QSKIP("named pipes and devices are made or named with POSIX calls, and on Windows a "
          "folder does not open as a file at all");
#endif
    QTemporaryDir dir;
    const QString path = kind.startsWith(u'/') ? kind : dir.filePath(u"export.log"_s);
#ifdef Q_OS_UNIX
    if (kind == u"pipe")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    if (kind == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(u"export.log"_s));
    QElapsedTimer timer;
    timer.start();
    QString error;
    try {
        readExport(path);
    } catch (const ReadError &e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE_LT(timer.elapsed(), 1000);
    QCOMPARE(error, u"Cannot open "_s + path + u": "_s + reason);
}

void TestExportReader::everyByteRead_data()
{
    QTest::addColumn<qsizetype>("piece"); // 0: read whole, then sorted
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("reason"); // empty: the read succeeds
    const QByteArray big = exportWithQsos(60000);
    const QString size = QString::number(big.size());
    const struct Case
    {
        const char *name;
        QByteArray content;
        const char *mode;
        QString reason;
    } cases[] = {
        {"a file within the part that reads is read whole", exportWithQsos(100), "eio", {}},
        {"a read past the first MiB fails", big, "eio", u"Input/output error"_s},
        {"fewer bytes than the file's size", big, "shrunk",
         u"it ended after %1 of its %2 bytes"_s.arg(size, QString::number(big.size() + 4096))},
        {"more bytes than the file's size", big, "grown", u"it grew while it was read"_s},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : {qsizetype(0), qsizetype(65536)})
            QTest::newRow(readingName(c.name, piece).constData())
                << piece << c.content << QString::fromUtf8(c.mode) << c.reason;
    }
}

// On a real file system that fails reads part-way or changes a file's size
// while it is read, nothing short of every byte of the file loads.
void TestExportReader::everyByteRead()
{
    QFETCH(qsizetype, piece);
    QFETCH(QByteArray, content);
    QFETCH(QString, mode);
    QFETCH(QString, reason);
    const FailingExport fs(content, mode);
    if (!fs.unavailable.isEmpty())
        QSKIP(qPrintable(fs.unavailable));
    const Read r =
        piece == 0 ? readFile(fs.path) : readFile(fs.path, {.threadedFrom = 0, .pieceSize = piece});
    if (reason.isEmpty()) {
        QCOMPARE(r.error, QString());
        QCOMPARE(r.messages,
                 (QStringList{u"Read 103 lines from %1"_s.arg(fs.path), u"Read 100 QSO lines."_s}));
        return;
    }
    QCOMPARE(r.error, u"Cannot read "_s + fs.path + u": "_s + reason);
    QCOMPARE(r.messages, QStringList());
    QCOMPARE(dump(r.doc), QStringList());
}

void TestExportReader::changedWhileRead_data()
{
    QTest::addColumn<qsizetype>("piece"); // 0: read whole, then sorted
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("loads");
    const QByteArray header = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\n";
    for (const qsizetype piece : {qsizetype(0), qsizetype(4096)}) {
        QTest::newRow(readingName("read in two pieces, unchanged, loads", piece).constData())
            << piece << header << u"nothing"_s << true;
        QTest::newRow(readingName("rewritten in place at the same size", piece).constData())
            << piece << header << u"rewrite"_s << false;
        QTest::newRow(readingName("rewritten, an undecodable byte before", piece).constData())
            << piece << QByteArray("START-OF-LOG: 3.0\nNAME: \xff\n") << u"rewrite"_s << false;
        QTest::newRow(
            readingName("its permissions changed (the change time alone)", piece).constData())
            << piece << header << u"chmod"_s << false;
    }
}

// A file that changes between the first read and the last holds no export
// the log could be taken from, even where its size stays: parts of two
// versions would be read as one.
void TestExportReader::changedWhileRead()
{
#ifndef Q_OS_LINUX
    QSKIP("the read is cut in two in front of the C library, as only Linux lets a test do");
#else
    QFETCH(qsizetype, piece);
    QFETCH(QByteArray, header);
    QFETCH(QString, change);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.log"_s);
    const QByteArray before = exportWithQsoLines(header, 100);
    QByteArray after = before;
    after.replace("VK2XYZ", "VK3XYZ");
    writeFile(path, before);
    // The file system's clock moves in steps of a few milliseconds: a change
    // in the same step as the writing above would leave the times as they were.
    QThread::msleep(50);
    interruptedExport = QFile::encodeName(QFileInfo(path).canonicalFilePath()).toStdString();
    meanwhile = [&] {
        if (change == u"rewrite") {
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.write(after);
        } else if (change == u"chmod") {
            QFile::setPermissions(path, QFile::ReadOwner);
        }
    };
    const Read r =
        piece == 0 ? readFile(path) : readFile(path, {.threadedFrom = 0, .pieceSize = piece});
    const bool notRead = bool(meanwhile);
    meanwhile = {};
    QVERIFY2(!notRead, "the export was never read through the C library's read");
    if (change == u"rewrite")
        QCOMPARE(readBytes(path), after);
    if (loads) {
        QCOMPARE(r.error, QString());
        QCOMPARE(r.messages,
                 (QStringList{u"Read 103 lines from %1"_s.arg(path), u"Read 100 QSO lines."_s}));
        return;
    }
    QCOMPARE(r.error, u"Cannot read "_s + path + u": it changed while it was read"_s);
    QCOMPARE(r.messages, QStringList());
    QCOMPARE(dump(r.doc), QStringList());
#endif
}

void TestExportReader::readFailureComesFirst_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<qsizetype>("piece");
    const struct Case
    {
        const char *name;
        QByteArray header;
    } cases[] = {
        {"an undecodable byte before the failing read", "START-OF-LOG: 3.0\nNAME: \xff\n"},
        {"a header line without a colon before it", "START-OF-LOG: 3.0\nno colon\n"},
        {"too many header tags before it", headerOfTooManyTags()},
    };
    for (const Case &c : cases) {
        for (const qsizetype piece : {qsizetype(4096), qsizetype(1) << 20})
            QTest::newRow(readingName(c.name, piece).constData()) << c.header << piece;
    }
}

// A read that fails on a real file system, after the sort behind it met a
// fault of the export's own, reports the read's failure, as the read of the
// whole file before the sort would: the sort waits for the read to end.
void TestExportReader::readFailureComesFirst()
{
    QFETCH(QByteArray, header);
    QFETCH(qsizetype, piece);
    const FailingExport fs(exportWithQsoLines(header, 60000), u"eio"_s);
    if (!fs.unavailable.isEmpty())
        QSKIP(qPrintable(fs.unavailable));
    const Read r = readFile(fs.path, {.threadedFrom = 0, .pieceSize = piece});
    QCOMPARE(r.error, u"Cannot read "_s + fs.path + u": Input/output error"_s);
    QCOMPARE(r.messages, QStringList());
    QCOMPARE(dump(r.doc), QStringList());
}

void TestExportReader::upperCasing_data()
{
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<QString>("text");
    const struct Case
    {
        const char *name;
        QString lead;    // what comes before the repeated stretch
        QString pattern; // repeated to a line of 12 000 UTF-16 units
    } cases[] = {
        {"characters that keep their length", u""_s, u"\u00e9\u00f8\u0436\u03bb\u0101x"_s},
        {"sharp s, emoji and accents", u"\u00df"_s, u"\u00df\U0001F4FB\u00e9"_s},
        {"one to several characters and 4-byte letters", u"\u00df"_s,
         u"\u0149\U00010428\ufb03\u0390"_s},
        {"a character that grows by a byte", u"\u0250"_s, u"\u0250\u00e9 \U0001F600"_s},
        {"characters that shrink", u"\u0131"_s, u"\u0131\u017f\u00e9"_s},
        {"lengths kept, then one that changes", u"\u00e9\u0436"_s.repeated(3000),
         u"\u00df\u00e9"_s},
        {"runs of ASCII among them", u""_s,
         u"vk2xyz 59 001 m\u00fcnchen gie\u00dfen \U0001F4FB abcdefghij"_s},
        {"the neighbours of the ASCII letters", u"\u00e9"_s, u"`az{@AZ[\x7f~ 09\u00e9"_s},
    };
    for (const Case &c : cases) {
        // Each run of the row starts the pattern at another byte, so that its
        // characters fall at every place of the eight-byte steps over ASCII.
        for (int shift = 0; shift < 8; ++shift) {
            const QByteArray name =
                c.name + QByteArrayLiteral(", shifted by ") + QByteArray::number(shift);
            for (const qsizetype piece : pieceSizes)
                QTest::newRow(readingName(name.constData(), piece).constData())
                    << piece
                    << c.lead + QString(shift, u'a') + c.pattern.repeated(12000 / c.pattern.size());
        }
    }
}

// Long lines beyond ASCII are upper-cased exactly as Qt upper-cases the whole text.
void TestExportReader::upperCasing()
{
    QFETCH(qsizetype, piece);
    QFETCH(QString, text);
    const std::optional<QByteArray> local = inSystemEncoding(exportHolding(text));
    if (!local)
        QSKIP("the system code page cannot hold this row's text");
    const Read r = readAs(*local, piece);
    QCOMPARE(r.error, QString());
    QCOMPARE(dump(r.doc), upperCasedDocument(text));
}

void TestExportReader::upperCasesEveryCharacter()
{
    // Every character beyond ASCII that ends no line, on one line.
    QString text;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || c == 0x85 || c == 0x2028 || c == 0x2029)
            continue;
        text += QString::fromUcs4(&c, 1);
    }
    const std::optional<QByteArray> local = inSystemEncoding(exportHolding(text));
    if (!local)
        QSKIP("the system code page cannot hold every character");
    const Read r = readContent(*local);
    QCOMPARE(r.error, QString());
    QCOMPARE(dump(r.doc), upperCasedDocument(text));
}

void TestExportReader::upperCasingTakesLinearTime()
{
    // A line of sharp s (which grows to SS) four times as long takes about four
    // times as long, not sixteen; the best of three runs each evens out the machine.
    if (!inSystemEncoding("\xc3\x9f"))
        QSKIP("the system code page has no sharp s");
    const auto bestOfThree = [](qsizetype n) {
        const QByteArray content =
            *inSystemEncoding("START-OF-LOG: 3.0\nNAME: " + QByteArray("\xc3\x9f").repeated(n));
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            const Read r = readContent(content);
            best = std::min(best, timer.nsecsElapsed());
            if (!r.error.isEmpty() || r.doc.header.value(u"NAME"_s).value(0).size() != 1 + 2 * n)
                return qint64(-1);
        }
        return best;
    };
    bestOfThree(1000); // the first read makes the mapping tables
    const qint64 small = bestOfThree(200000);
    const qint64 large = bestOfThree(800000);
    QVERIFY(small > 0 && large > 0);
    QVERIFY2(large < 8 * small,
             qPrintable(u"0.4 MB: %1 ms, 1.6 MB: %2 ms"_s.arg(small / 1e6).arg(large / 1e6)));
}

void TestExportReader::headerTags_data()
{
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<int>("tags");
    QTest::addColumn<bool>("loads");
    for (const qsizetype piece : pieceSizes) {
        QTest::newRow(readingName("20000 different tags load", piece).constData())
            << piece << 20000 << true;
        QTest::newRow(readingName("20001 different tags are refused", piece).constData())
            << piece << 20001 << false;
    }
}

// A header of absurdly many tags is refused before the header table grows
// beyond what Qt can store without ending the process when memory runs out.
void TestExportReader::headerTags()
{
    QFETCH(qsizetype, piece);
    QFETCH(int, tags);
    QFETCH(bool, loads);
    QByteArray content = "START-OF-LOG: 3.0\n";
    // The same tag again adds a value, never a tag.
    for (int i = 0; i < tags; ++i)
        content += "TAG" + QByteArray::number(i) + ": x\nTAG0: y\n";
    content += "QSO: 1\n";
    const Read r = readAs(content, piece);
    if (loads) {
        QCOMPARE(r.error, QString());
        QCOMPARE(r.doc.header.size(), tags);
        QCOMPARE(r.doc.header.value(u"TAG0"_s).size(), 1 + tags);
        QCOMPARE(qsoCount(r.doc), 1);
        return;
    }
    QCOMPARE(r.error,
             u"Cannot read %1: its header has more than 20000 different tags"_s.arg(r.path));
    QCOMPARE(r.messages, QStringList());
}

PELTRO_TEST_MAIN_PER_BLOCK_WIDTH(TestExportReader)
#include "tst_export_reader.moc"
