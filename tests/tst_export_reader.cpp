// Reading exports: line boundaries, the four-state sort of lines, upper-casing
// with the e-mail exemption, the two counts, and every way a read can fail.
#include "export_reader.h"
#include "line_splitter.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

struct Read
{
    LogDocument doc;
    QStringList messages;
    QString error;
};

// A per cent sign in the path must not be taken for a place-holder of a message.
const QString exportPath = u"/logs/export%2.log"_s;

template <typename Read_> Read reading(Read_ read)
{
    Read r;
    try {
        read(r.doc, [&r](const QString &m) { r.messages << m; });
    } catch (const ReadError &e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}

// The read of an export's content from memory, as if from exportPath.
Read readContent(const QByteArray &content)
{
    return reading([&](LogDocument &doc, const Report &report) {
        procContent(content, exportPath, doc, report);
    });
}

Read readFile(const QString &path)
{
    return reading([&](LogDocument &doc, const Report &report) { procFile(path, doc, report); });
}

const QString signature = QStringLiteral("Converted by ZEFTU PELTRO_conv. " PELTRO_VERSION);

} // namespace

class TestExportReader : public QObject
{
    Q_OBJECT

private slots:
    void signatureCarriesVersion() { QCOMPARE(convprog, signature); }

    void lineBoundaries_data();
    void lineBoundaries();
    void sortsLines_data();
    void sortsLines();
    void failures_data();
    void failures();
    void files_data();
    void files();
};

void TestExportReader::lineBoundaries_data()
{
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
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.text << c.lines;
}

void TestExportReader::lineBoundaries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const QByteArray utf8 = text.toUtf8();
    QStringList split;
    for (QByteArrayView line : splitLines(utf8))
        split << QString::fromUtf8(line);
    QCOMPARE(split, lines);
}

void TestExportReader::sortsLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("qsoCount");
    const QString cb = u"cb [CREATED-BY: LOGGER 4.15 "_s + signature + u"]"_s;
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
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [CALLSIGN] [ VK1ABC]"_s, cb,
          u"qso [QSO: 144000 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002]"_s,
          u"eol [END-OF-LOG:]"_s},
         5,
         1},
        {"lower-case keywords recognised and stored upper-case",
         "start-of-log: 3.0\nname: jo bloggs\ncreated-by: Logger 4.15\nqso: 1 a\nend-of-log:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ JO BLOGGS]"_s, cb, u"qso [QSO: 1 A]"_s,
          u"eol [END-OF-LOG:]"_s},
         5,
         1},
        {"lines before the start and after the end count only as lines",
         "junk\nSTART-OF-LOG: 3.0\nQSO: 1\nEND-OF-LOG:\nQSO: 2\n\nmore: junk\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"eol [END-OF-LOG:]"_s},
         7,
         1},
        {"blank in header skipped, blanks among QSO lines kept",
         "START-OF-LOG: 3.0\n\nNAME: X\n\nQSO: 1\n\nQSO: 2\n\n\nEND-OF-LOG:\n\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ X]"_s, u"qso [QSO: 1]"_s, u"qso []"_s,
          u"qso [QSO: 2]"_s, u"qso []"_s, u"qso []"_s, u"eol [END-OF-LOG:]"_s},
         11,
         5},
        {"no end line keeps QSO and empty lines to the end",
         "START-OF-LOG: 3.0\nQSO: 1\n\nQSO: 2\n\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"qso []"_s, u"qso [QSO: 2]"_s,
          u"qso []"_s},
         5,
         4},
        {"no QSO line: the end line is a header entry",
         "START-OF-LOG: 3.0\nNAME: X\nEND-OF-LOG:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [END-OF-LOG] []"_s, u"hdr [NAME] [ X]"_s},
         3,
         0},
        {"second start line: header entry in the header, dropped among QSO lines",
         "START-OF-LOG: 3.0\nSTART-OF-LOG: 2.0\nQSO: 1\nSTART-OF-LOG: 1.0\nEND-OF-LOG:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [START-OF-LOG] [ 2.0]"_s, u"qso [QSO: 1]"_s,
          u"eol [END-OF-LOG:]"_s},
         5,
         1},
        {"created-by: needs its blank, last wins, dropped after QSO lines",
         "START-OF-LOG: 3.0\nCREATED-BY:X\nCREATED-BY: first\nCREATED-BY: Logger 4.15\n"
         "QSO: 1\nCREATED-BY: late\nNAME: late\nEND-OF-LOG:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [CREATED-BY] [X]"_s, cb, u"qso [QSO: 1]"_s,
          u"eol [END-OF-LOG:]"_s},
         8,
         1},
        {"indented QSO line: header entry, then dropped",
         "START-OF-LOG: 3.0\n QSO: 0\nQSO: 1\n QSO: 2\nEND-OF-LOG:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [ QSO] [ 0]"_s, u"qso [QSO: 1]"_s,
          u"eol [END-OF-LOG:]"_s},
         5,
         1},
        {"tags and values taken exactly at the first colon",
         "START-OF-LOG: 3.0\nSOAPBOX: one\nNAME : X\nSOAPBOX:two: 2\nCLUB:\nSOAPBOX:  three \n"
         "QSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [CLUB] []"_s, u"hdr [NAME ] [ X]"_s,
          u"hdr [SOAPBOX] [ ONE]"_s, u"hdr [SOAPBOX] [TWO: 2]"_s, u"hdr [SOAPBOX] [  THREE ]"_s,
          u"qso [QSO: 1]"_s},
         7,
         1},
        {"e-mail lines keep their letters, tag included",
         "START-OF-LOG: 3.0\nEMAIL: Jo.Bloggs@Example.org\nemail: Second@Example.org\n"
         "Email:x\nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [EMAIL] [ Jo.Bloggs@Example.org]"_s,
          u"hdr [Email] [x]"_s, u"hdr [email] [ Second@Example.org]"_s, u"qso [QSO: 1]"_s},
         5,
         1},
        {"e-mail test upper-cases its six characters (dotless i)",
         "START-OF-LOG: 3.0\nema\xc4\xb1l: Jo@Example.org\nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [ema\u0131l] [ Jo@Example.org]"_s, u"qso [QSO: 1]"_s},
         3,
         1},
        {"full upper-case mapping",
         "START-OF-LOG: 3.0\nNAME: Stra\xc3\x9f"
         "e \xc3\xa9t\xc3\xa9\nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ STRASSE \u00c9T\u00c9]"_s,
          u"qso [QSO: 1]"_s},
         3,
         1},
        {"short lower-case QSO keyword line",
         "START-OF-LOG: 3.0\nqso:\nEND-OF-LOG:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO:]"_s, u"eol [END-OF-LOG:]"_s},
         3,
         1},
        {"lines beyond ASCII are upper-cased before the keyword tests",
         "START-OF-LOG: 3.0\nq\xc5\xbfo: 1 \xc3\xa9\nend-of-log:\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1 \u00c9]"_s, u"eol [END-OF-LOG:]"_s},
         3,
         1},
        {"QSO lines that grow when upper-cased keep their order",
         "START-OF-LOG: 3.0\nqso: " + QByteArray("\xc5\x89").repeated(20) +
             "\nqso: " + QByteArray("\xc9\x90").repeated(20) + "\nQSO: 3\n\nQSO: 4\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: "_s + u"\u02bcN"_s.repeated(20) + u"]"_s,
          u"qso [QSO: "_s + u"\u2c6f"_s.repeated(20) + u"]"_s, u"qso [QSO: 3]"_s, u"qso []"_s,
          u"qso [QSO: 4]"_s},
         6,
         5},
        {"last QSO line without a terminator",
         "START-OF-LOG: 3.0\nQSO: 1\nqso: 2",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s, u"qso [QSO: 2]"_s},
         3,
         2},
        {"a byte-order mark inside a line is a character",
         "START-OF-LOG: 3.0\nNAME: \xef\xbb\xbfx\nQSO: 1 \xef\xbb\xbf\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ \ufeffX]"_s, u"qso [QSO: 1 \ufeff]"_s},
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
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s},
         3,
         1},
        {"NEL inside UTF-8 ends a line",
         "START-OF-LOG: 3.0\xc2\x85QSO: 1",
         {u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s},
         2,
         1},
        {"NUL bytes are characters",
         QByteArray("START-OF-LOG: 3.0\nNAME: a") + '\0' + "b\nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, QStringLiteral("hdr [NAME] [ A") + QChar(0) + u"B]"_s,
          u"qso [QSO: 1]"_s},
         3,
         1},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.content << c.document << c.lines << c.qsoCount;
}

void TestExportReader::sortsLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, document);
    QFETCH(int, lines);
    QFETCH(int, qsoCount);
    const std::optional<QByteArray> local = inSystemEncoding(content);
    if (!local)
        QSKIP("the system code page cannot hold this row's text");
    const Read r = readContent(*local);
    QCOMPARE(r.error, QString());
    QCOMPARE(dump(r.doc), document);
    QCOMPARE(r.messages,
             (QStringList{QStringLiteral("Read %1 lines from %2").arg(lines).arg(exportPath),
                          QStringLiteral("Read %1 QSO lines.").arg(qsoCount)}));
}

void TestExportReader::failures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<int>("linesReported"); // -1: no message at all
    QTest::addColumn<QString>("errorPart");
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
        {"overlong form of an ASCII character",
         QByteArray(40, 'x') + "\xc1\x81\n",
         {},
         -1,
         u"not valid text"_s},
        {"header line without a colon",
         "START-OF-LOG: 3.0\nNAME: X\nCREATED-BY: Logger 4.15\nno colon here\nCLUB: Y\nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ X]"_s,
          u"cb [CREATED-BY: LOGGER 4.15 "_s + signature + u"]"_s},
         6,
         u"line 4"_s},
        {"header line of blanks",
         "START-OF-LOG: 3.0\n   \nQSO: 1\n",
         {u"sol [START-OF-LOG: 3.0]"_s},
         3,
         u"line 2"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.content << c.document << c.linesReported << c.errorPart;
}

void TestExportReader::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, document);
    QFETCH(int, linesReported);
    QFETCH(QString, errorPart);
#ifdef Q_OS_WIN
    if (errorPart == u"not valid text" && !systemEncodingIsUtf8() && codePageToUtf8(content))
        QSKIP("these bytes are text in the system code page (its undefined bytes: tst_code_page)");
#endif

    const Read r = readContent(content);
    QVERIFY2(r.error.contains(exportPath), qPrintable(r.error));
    QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
    QCOMPARE(dump(r.doc), document);
    const QStringList messages =
        linesReported < 0
            ? QStringList()
            : QStringList{
                  QStringLiteral("Read %1 lines from %2").arg(linesReported).arg(exportPath)};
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
        QCOMPARE(dump(r.doc), (QStringList{u"sol [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s}));
        QCOMPARE(r.messages, (QStringList{QStringLiteral("Read 2 lines from %1").arg(path),
                                          u"Read 1 QSO lines."_s}));
        return;
    }
    QVERIFY2(r.error.contains(path), qPrintable(r.error));
    QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
    QCOMPARE(dump(r.doc), QStringList());
    QCOMPARE(r.messages, QStringList());
}

QTEST_GUILESS_MAIN(TestExportReader)
#include "tst_export_reader.moc"
