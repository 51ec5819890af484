// Reading and writing in a Windows code page other than UTF-8: bytes the code
// page leaves undefined fail the read, a character it cannot hold fails the
// save, and its own letters beyond ASCII convert exactly. On Windows, the run
// is in the code page it was built for: a manifest that stopped giving UTF-8
// would otherwise pass unseen.
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "test_support.h"

#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The rows hold code page 1252's bytes: skips the test anywhere else.
bool skipUnlessCodePage1252()
{
#ifdef Q_OS_WIN
    // False means the row runs; true means a skip has been recorded and the caller must return at
    // once.
    if (GetACP() == 1252)
        return false;
    // QTest::qSkip is called directly because the QSKIP macro ends in a bare return, which does
    // not compile in a function returning bool.
    if (GetACP() != CP_UTF8) {
        QTest::qSkip("the rows are written for code page 1252", __FILE__, __LINE__);
        return true;
    }
#endif
    QTest::qSkip("the system encoding is UTF-8 here, which can hold every character", __FILE__,
                 __LINE__);
    // qSkip only records the skip and comes back here, so without this result the caller would go
    // on to its checks.
    return true;
}

// Each line gets the terminator, the last one too, so an empty list gives no bytes at all.
QByteArray windowsLines(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += line + newline;
    return out;
}

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void processCodePage();
    void undefinedBytesFailTheRead_data();
    void undefinedBytesFailTheRead();
    void save_data();
    void save();
    void convertsExportExactly();
};

void TestCodePage::processCodePage()
{
#ifdef Q_OS_WIN
    // The other tests skip themselves outside code page 1252, so a run in the wrong one would show
    // only skips; this comparison is what turns it into a failure.
    QCOMPARE(GetACP(), UINT(PELTRO_EXPECTED_CODE_PAGE));
#else
    QSKIP("only Windows gives a process its own code page");
#endif
}

void TestCodePage::undefinedBytesFailTheRead_data()
{
    QTest::addColumn<char>("byte");
    // The five bytes that code page 1252 leaves undefined.
    const struct Case
    {
        const char *name;
        char byte;
    } cases[] = {
        {"0x81", '\x81'}, {"0x8D", '\x8d'}, {"0x8F", '\x8f'}, {"0x90", '\x90'}, {"0x9D", '\x9d'},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.byte;
}

void TestCodePage::undefinedBytesFailTheRead()
{
    QFETCH(char, byte);
    if (skipUnlessCodePage1252())
        return;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"export.log"_s);
    // 0xFC is a defined letter in code page 1252, so the row's byte is the one that must stop the
    // read. It sits on the second of three lines, with good text before and after it.
    writeFile(path, QByteArray("START-OF-LOG: 3.0\nNAME: J\xfcrgen ") + byte + "\nQSO: 1\n");

    LogDocument doc;
    QStringList messages;
    try {
        readExportFile(path, doc, [&messages](const QString &m) { messages << m; });
        QFAIL("the read succeeded");
    } catch (const ReadError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(u"not valid text"_s), e.what());
    }
    // A failed read must leave the document as empty as it was: not even the good first line may
    // be kept, nor any message sent.
    QCOMPARE(dump(doc), QStringList());
    QCOMPARE(messages, QStringList());
}

void TestCodePage::save_data()
{
    QTest::addColumn<QString>("club");
    QTest::addColumn<QString>("qso");
    QTest::addColumn<QByteArray>("clubBytes"); // the written club line; null: the save fails
    QTest::addColumn<QString>("errorPart");
    const QString qso = u"QSO: 144000 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002"_s;
    const struct Case
    {
        const char *name;
        QString club;
        QString qso;
        QByteArray clubBytes;
        QString errorPart;
    } cases[] = {
        {"letters of the code page beyond ASCII are its bytes", u" M\u00dcLLER \u20ac \u0178"_s,
         qso, "CLUB: M\xdcLLER \x80 \x9f", QString()},
        {"a Polish and a Cyrillic letter fail the save on their line",
         u" \u0141\u00d3D\u0179 RADIO \u041a\u041b\u0423\u0411"_s, qso, QByteArray(), u"line 2 "_s},
        {"a letter that would best-fit to ASCII fails the save", u" \u0100"_s, qso, QByteArray(),
         u"line 2 "_s},
        {"a sign that would best-fit to a digit fails the save", u" \u221e"_s, qso, QByteArray(),
         u"line 2 "_s},
        {"a C1 control fails the save", u" A\u0081"_s, qso, QByteArray(), u"line 2 "_s},
        {"a QSO line counts its place", u" CLUB"_s, qso + u" \u0416"_s, QByteArray(), u"line 4 "_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.club << c.qso << c.clubBytes << c.errorPart;
}

void TestCodePage::save()
{
    QFETCH(QString, club);
    QFETCH(QString, qso);
    QFETCH(QByteArray, clubBytes);
    QFETCH(QString, errorPart);
    if (skipUnlessCodePage1252())
        return;
    LogDocument doc;
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    doc.header[u"CLUB"_s] = {club};
    doc.createdByLine = u"CREATED-BY: LOGGER 4.15 "_s + converterSignature;
    appendQso(doc, qso);
    doc.endLine = u"END-OF-LOG:"_s;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"converted.log"_s);

    QString error;
    try {
        writeLog(path, doc);
    } catch (const WriteError &e) {
        error = QString::fromUtf8(e.what());
    }
    // Null, not merely empty, marks a row that must fail.
    if (clubBytes.isNull()) {
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QVERIFY2(error.contains(u"cannot represent"_s), qPrintable(error));
        // A refused save must not leave a partial file behind.
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(error, QString());
    // toLatin1 suits the QSO because it is plain ASCII in the row that gets here; the club line
    // needs its bytes spelled out.
    QCOMPARE(readBytes(path),
             windowsLines({"START-OF-LOG: 3.0", clubBytes,
                           "CREATED-BY: LOGGER 4.15 " + converterSignature.toLatin1(),
                           qso.toLatin1(), "END-OF-LOG:"}));
}

void TestCodePage::convertsExportExactly()
{
    if (skipUnlessCodePage1252())
        return;
    QTemporaryDir dir;
    const QString in = dir.filePath(u"export.log"_s);
    const QString out = dir.filePath(u"converted.log"_s);
    // The literal is split after \xdf because the e that follows is a hex digit and would be read
    // as part of the escape.
    writeFile(in, "START-OF-LOG: 3.0\r\nNAME: J\xfcrgen Stra\xdf"
                  "e\r\nCREATED-BY: Logger 4.15\r\nQSO: 1\r\nEND-OF-LOG:\r\n");

    LogDocument doc;
    readExportFile(in, doc, [](const QString &) {});
    writeLog(out, doc);
    // Upper-casing turns 0xFC into 0xDC and the single byte 0xDF into SS, so the name grows by one
    // byte.
    QCOMPARE(readBytes(out),
             windowsLines({"START-OF-LOG: 3.0", "NAME: J\xdcRGEN STRASSE",
                           "CREATED-BY: LOGGER 4.15 " + converterSignature.toLatin1(), "QSO: 1",
                           "END-OF-LOG:"}));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_code_page.moc"
