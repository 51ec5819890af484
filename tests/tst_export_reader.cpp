// Reading exports: line boundaries, the four-state sort of lines, upper-casing
// with the e-mail exemption, the two counts, and every way a read can fail.
#include "export_reader.h"
#include "line_splitter.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Read
{
    LogDocument doc;
    QStringList messages;
    QString error;
};

Read readExport(const QString &path)
{
    Read r;
    try {
        procFile(path, r.doc, [&r](const QString &m) { r.messages << m; });
    } catch (const ReadError &e) {
        r.error = QString::fromUtf8(e.what());
    }
    return r;
}

const QString signature = QStringLiteral("Converted by ZEFTU PELTRO_conv. 1.2");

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
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.log"_s);
    writeFile(path, content);

    const Read r = readExport(path);
    QCOMPARE(r.error, QString());
    QCOMPARE(dump(r.doc), document);
    QCOMPARE(r.messages, (QStringList{QStringLiteral("Read %1 lines from %2").arg(lines).arg(path),
                                      QStringLiteral("Read %1 QSO lines.").arg(qsoCount)}));
}

void TestExportReader::failures_data()
{
    QTest::addColumn<QByteArray>("content"); // written to the path unless null
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<int>("linesReported"); // -1: no message at all
    QTest::addColumn<QString>("errorPart");
    const struct Case
    {
        const char *name;
        QByteArray content;
        bool asFolder;
        QStringList document;
        int linesReported;
        QString errorPart;
    } cases[] = {
        {"missing file", QByteArray(), false, {}, -1, u"Cannot open"_s},
        {"a folder", QByteArray(), true, {}, -1, u"folder"_s},
        {"invalid UTF-8",
         "START-OF-LOG: 3.0\nNAME: \xff\nQSO: 1\n",
         false,
         {},
         -1,
         u"not valid text"_s},
        {"cut off inside a multi-byte character",
         "START-OF-LOG: 3.0\nNAME: \xc3",
         false,
         {},
         -1,
         u"not valid text"_s},
        {"header line without a colon",
         "START-OF-LOG: 3.0\nNAME: X\nCREATED-BY: Logger 4.15\nno colon here\nCLUB: Y\nQSO: 1\n",
         false,
         {u"sol [START-OF-LOG: 3.0]"_s, u"hdr [NAME] [ X]"_s,
          u"cb [CREATED-BY: LOGGER 4.15 "_s + signature + u"]"_s},
         6,
         u"line 4"_s},
        {"header line of blanks",
         "START-OF-LOG: 3.0\n   \nQSO: 1\n",
         false,
         {u"sol [START-OF-LOG: 3.0]"_s},
         3,
         u"line 2"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.content << c.asFolder << c.document << c.linesReported
                              << c.errorPart;
}

void TestExportReader::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, asFolder);
    QFETCH(QStringList, document);
    QFETCH(int, linesReported);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    // A per cent sign in the path must not be taken for a place-holder of the message.
    const QString path = dir.filePath(u"export%2.log"_s);
    if (asFolder)
        QVERIFY(QDir(dir.path()).mkdir(u"export%2.log"_s));
    else if (!content.isNull())
        writeFile(path, content);

    const Read r = readExport(path);
    QVERIFY2(r.error.contains(path), qPrintable(r.error));
    QVERIFY2(r.error.contains(errorPart), qPrintable(r.error));
    QCOMPARE(dump(r.doc), document);
    const QStringList messages =
        linesReported < 0
            ? QStringList()
            : QStringList{QStringLiteral("Read %1 lines from %2").arg(linesReported).arg(path)};
    QCOMPARE(r.messages, messages);
}

QTEST_GUILESS_MAIN(TestExportReader)
#include "tst_export_reader.moc"
