// Writing the converted log: band-label rewriting, the exact bytes of whole
// documents, and saves that fail without touching what was on disk.
#include "block_widths.h"
#include "cabrillo_writer.h"
#include "reference_conversion.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <limits>
#include <new>
#include <thread>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(ContentPacing)

namespace {

// The pieces that writeLogContent hands to write, in order.
QList<QByteArray> piecesOf(const LogDocument &doc, const ContentPacing &pacing)
{
    QList<QByteArray> pieces;
    writeLogContent(
        QString(), doc, [&pieces](QByteArrayView piece) { pieces << piece.toByteArray(); }, pacing);
    return pieces;
}

QByteArray lines(const QStringList &texts)
{
    QByteArray out;
    for (const QString &t : texts)
        out += t.toUtf8() + newline;
    return out;
}

// Two QSO lines, each followed by an empty line, one of them with a band label.
const QStringList ordinaryQso = {
    u"QSO: 10368 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002"_s, u""_s,
    u"QSO: 10.G PH 2024-01-01 0102 VK1ABC 59 002 VK2XY 59 003"_s, u""_s};

LogDocument ordinaryLog(const QStringList &qso = ordinaryQso)
{
    LogDocument doc;
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    doc.header = {{u"CALLSIGN"_s, {u" VK1ABC"_s}},
                  {u"CONTEST"_s, {u" SPRING VHF"_s}},
                  {u"ADDRESS"_s, {u" 1 MAIN ST"_s}},
                  {u"ADDRESS-COUNTRY"_s, {u"AUSTRALIA"_s}},
                  {u"CLUB"_s, {u" "_s}},
                  {u"CATEGORY-BAND"_s, {u" 2M"_s}},
                  {u"EMAIL"_s, {u" Jo@Example.org"_s}},
                  {u"X-LOGGER"_s, {u" PRIVATE"_s}},
                  {u"callsign"_s, {u" LOWER"_s}},
                  {u"NAME"_s, {u""_s}}};
    doc.createdByLine = u"CREATED-BY: LOGGER 4.15 "_s + converterSignature;
    for (const QString &line : qso)
        appendQso(doc, line);
    doc.endLine = u"END-OF-LOG:"_s;
    return doc;
}

const QStringList ordinaryHeader = {u"CALLSIGN: VK1ABC"_s,
                                    u"CLUB: "_s,
                                    u"CONTEST: SPRING VHF"_s,
                                    u"CATEGORY-BAND: 2M"_s,
                                    u"NAME:"_s,
                                    u"ADDRESS: 1 MAIN ST"_s,
                                    u"ADDRESS-COUNTRY:AUSTRALIA"_s,
                                    u"EMAIL: Jo@Example.org"_s};

QString fromAscii(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// A row's label and replacement as they stand in a line: with '#' for each
// digit, and both with and without the optional one.
QList<std::pair<std::string, std::string>> formsOf(const BandLabel &row)
{
    std::string label(row.label);
    std::string replacement(row.replacement);
    if (!label.starts_with('?'))
        return {{label, replacement}};
    const auto withDigit = [](std::string text) {
        std::replace(text.begin(), text.end(), '?', '#');
        return text;
    };
    const auto withoutDigit = [](std::string text) {
        text.erase(text.find('?'), 1);
        return text;
    };
    return {{withDigit(label), withDigit(replacement)},
            {withoutDigit(label), withoutDigit(replacement)}};
}

// Whether pattern, placed at offset at of text (at may be negative), agrees
// with it wherever the two overlap, a '#' in either standing for any digit:
// then some line holds both.
bool canOverlap(std::string_view pattern, std::string_view text, qsizetype at)
{
    const auto digit = [](char c) { return c == '#' || (c >= '0' && c <= '9'); };
    for (qsizetype i = 0; i < qsizetype(pattern.size()); ++i) {
        const qsizetype j = at + i;
        if (j < 0 || j >= qsizetype(text.size()))
            continue;
        const char a = pattern[i];
        const char b = text[j];
        if (a == '#' || b == '#' ? !(digit(a) && digit(b)) : a != b)
            return false;
    }
    return true;
}

} // namespace

class TestCabrilloWriter : public QObject
{
    Q_OBJECT

private slots:
    void tagOrder();
    void rewriteBands_data();
    void rewriteBands();
    void bandLabelsKeepApart_data();
    void bandLabelsKeepApart();
    void bandLabelsAsTheFourSubstitutions();
    void wholeDocument_data();
    void wholeDocument();
    void samePiecesOnTwoThreads_data();
    void samePiecesOnTwoThreads();
    void writeFailsPartWay_data();
    void writeFailsPartWay();
    void makingFailsPartWay_data();
    void makingFailsPartWay();
    void replacesOldFileWhole();
    void refusedPaths_data();
    void refusedPaths();
    void unrepresentableCharacter_data();
    void unrepresentableCharacter();
    void sizeLimitPartWay();
};

void TestCabrilloWriter::tagOrder()
{
    // The header of a Cabrillo 3.0 log, in the order in which the converted log gives it.
    const QStringList cabrilloHeader = {u"LOCATION"_s,
                                        u"CALLSIGN"_s,
                                        u"CLUB"_s,
                                        u"CONTEST"_s,
                                        u"CATEGORY-OPERATOR"_s,
                                        u"CATEGORY-ASSISTED"_s,
                                        u"CATEGORY-BAND"_s,
                                        u"CATEGORY-MODE"_s,
                                        u"CATEGORY-POWER"_s,
                                        u"CATEGORY-STATION"_s,
                                        u"CATEGORY-TIME"_s,
                                        u"CATEGORY-TRANSMITTER"_s,
                                        u"CLAIMED-SCORE"_s,
                                        u"OPERATORS"_s,
                                        u"NAME"_s,
                                        u"ADDRESS"_s,
                                        u"ADDRESS-CITY"_s,
                                        u"ADDRESS-STATE-PROVINCE"_s,
                                        u"ADDRESS-POSTALCODE"_s,
                                        u"ADDRESS-COUNTRY"_s,
                                        u"GRID-LOCATOR"_s,
                                        u"EMAIL"_s,
                                        u"SOAPBOX"_s};
    // Tags that an export may carry but the converted log leaves out.
    const QStringList leftOut = {u"X-LOGGER"_s, u"category-band"_s, u"CALLSIGN "_s, u"CATEGORY"_s,
                                 u"OFFTIME"_s};
    LogDocument doc;
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    doc.createdByLine = u"CREATED-BY: LOGGER 4.15"_s;
    doc.endLine = u"END-OF-LOG:"_s;
    // Put into the table back to front, the left-out tags among them.
    for (qsizetype i = cabrilloHeader.size() - 1; i >= 0; --i) {
        doc.header.insert(cabrilloHeader[i], {u" value of "_s + cabrilloHeader[i]});
        if (i < leftOut.size())
            doc.header.insert(leftOut[i], {u" value of "_s + leftOut[i]});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeLog(path, doc);

    QStringList expected = {doc.startLine};
    for (const QString &tag : cabrilloHeader)
        expected << tag + u": value of "_s + tag;
    expected << doc.createdByLine << doc.endLine;
    QCOMPARE(readBytes(path), lines(expected));
}

void TestCabrilloWriter::rewriteBands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("rewritten");
    const struct Case
    {
        const char *name;
        QString line;
        QString rewritten;
    } cases[] = {
        {"two digits", u"QSO: 10.G PH"_s, u"QSO:  10G PH"_s},
        {"three digits", u"QSO: 122.G PH"_s, u"QSO:  122G PH"_s},
        {"four digits take the last three", u"QSO: 1234.G PH"_s, u"QSO: 1 234G PH"_s},
        {"one digit stays", u"QSO: 5.G PH"_s, u"QSO: 5.G PH"_s},
        {"label at the end of the line stays", u"QSO: 10.G"_s, u"QSO: 10.G"_s},
        {"label followed by a tab stays", u"QSO: 24.G\tPH"_s, u"QSO: 24.G\tPH"_s},
        {"2.4G", u"QSO: 2.4G PH"_s, u"QSO: 2.3G PH"_s},
        {"3.3G", u"QSO: 3.3G PH"_s, u"QSO: 3.4G PH"_s},
        {"5.6G", u"QSO: 5.6G PH"_s, u"QSO: 5.7G PH"_s},
        {"not tied to a field: 12.4G", u"QSO: 12.4G PH"_s, u"QSO: 12.3G PH"_s},
        {"case-sensitive", u"QSO: 10.g 2.4g PH"_s, u"QSO: 10.g 2.4g PH"_s},
        {"several labels in one line", u"QSO: 2.4G 24.G 5.6G 47.G x"_s,
         u"QSO: 2.3G  24G 5.7G  47G x"_s},
        {"matches do not overlap", u"10.G 10.G 10.G "_s, u" 10G  10G  10G "_s},
        {"non-ASCII digits are not digits", u"QSO: \u0661\u0662.G PH"_s,
         u"QSO: \u0661\u0662.G PH"_s},
        {"nothing to rewrite", u"QSO: 144000 PH 2024-01-01"_s, u"QSO: 144000 PH 2024-01-01"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.line << c.rewritten;
}

void TestCabrilloWriter::rewriteBands()
{
    QFETCH(QString, line);
    QFETCH(QString, rewritten);
    const QString result = ::rewriteBands(line);
    QCOMPARE(result, rewritten);
    QCOMPARE(result.size(), line.size());
}

void TestCabrilloWriter::bandLabelsKeepApart_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("later");
    for (int r = 0; r < int(std::size(bandLabels)); ++r) {
        for (int q = 0; q < int(std::size(bandLabels)); ++q) {
            const QString name = u"\"%1\" and \"%2\""_s.arg(fromAscii(bandLabels[r].label),
                                                            fromAscii(bandLabels[q].label));
            QTest::newRow(qPrintable(name)) << r << q;
        }
    }
}

// The one scan looks at each "G " once, in the text as read, and takes the
// first row that matches there. That gives what the rows' substitutions give in
// turn only if no two matches can overlap unless they end at the same G, and
// no replacement, with whatever text stands beside it, is part of a match of
// a later row.
void TestCabrilloWriter::bandLabelsKeepApart()
{
    QFETCH(int, first);
    QFETCH(int, later);
    for (const auto &[label, replacement] : formsOf(bandLabels[first])) {
        for (const auto &[q, unused] : formsOf(bandLabels[later])) {
            const qsizetype size = qsizetype(label.size());
            for (qsizetype at = 1 - qsizetype(q.size()); at < size; ++at) {
                if (at + qsizetype(q.size()) != size)
                    QVERIFY2(!canOverlap(q, label, at),
                             qPrintable(u"matches of \"%1\" and \"%2\" can overlap at %3"_s.arg(
                                 fromAscii(q), fromAscii(label), QString::number(at))));
                if (later > first)
                    QVERIFY2(!canOverlap(q, replacement, at),
                             qPrintable(u"a match of \"%1\" can take in the replacement \"%2\" "
                                        "at %3"_s.arg(fromAscii(q), fromAscii(replacement),
                                                      QString::number(at))));
            }
        }
    }
}

// Every line of up to three pieces, the pieces being the table's labels and
// replacements with digits filled in and the characters around them.
void TestCabrilloWriter::bandLabelsAsTheFourSubstitutions()
{
    QStringList pieces = {u"0"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s,      u"6"_s,     u"."_s,
                          u"G"_s, u" "_s, u"g"_s, u"x"_s, u"\u0661"_s, u"\u00e9"_s};
    // Each form whole and without its last character, so that pieces also
    // meet in the middle of a label.
    for (const BandLabel &row : bandLabels) {
        for (const auto &[label, replacement] : formsOf(row)) {
            for (const QString &digit : {u"1"_s, u"9"_s}) {
                for (const std::string &form : {label, replacement}) {
                    const QString text = fromAscii(form).replace(u'#', digit);
                    pieces << text << text.chopped(1);
                }
            }
        }
    }
    pieces.removeDuplicates();
    QStringList lines = {QString()};
    for (int length = 1; length <= 3; ++length) {
        QStringList longer;
        for (const QString &line : std::as_const(lines)) {
            for (const QString &piece : std::as_const(pieces)) {
                const QString text = line + piece;
                longer << text;
                const QString expected = referenceRewrite(text);
                QVERIFY2(::rewriteBands(text) == expected,
                         qPrintable(u"\"%1\" gave \"%2\" where the substitutions give \"%3\""_s.arg(
                             text, ::rewriteBands(text), expected)));
            }
        }
        lines = longer;
    }
}

namespace {

// A document and the lines of the converted log written from it.
struct WholeDocument
{
    const char *name;
    LogDocument doc;
    QStringList expected;
};

QList<WholeDocument> wholeDocuments()
{
    const LogDocument ordinary = ordinaryLog();
    const QString createdByLine = ordinary.createdByLine;
    const QStringList qsoRewritten = {u"QSO: 10368 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 002"_s,
                                      u"QSO:  10G PH 2024-01-01 0102 VK1ABC 59 002 VK2XY 59 003"_s};
    QList<WholeDocument> documents;

    documents.append({"ordinary log", ordinary,
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine} + qsoRewritten +
                          QStringList{ordinary.endLine}});

    LogDocument noCreatedByLine = ordinary;
    noCreatedByLine.createdByLine.clear();
    documents.append({"no created-by line", noCreatedByLine,
                      QStringList{ordinary.startLine} + ordinaryHeader + QStringList{u""_s} +
                          qsoRewritten + QStringList{ordinary.endLine}});

    LogDocument noEndLine = ordinary;
    noEndLine.endLine.clear();
    documents.append({"no end line", noEndLine,
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine} + qsoRewritten + QStringList{u""_s}});

    documents.append({"no non-empty QSO entry", ordinaryLog({u""_s, u""_s}),
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine, ordinary.endLine}});

    LogDocument several;
    several.startLine = u"START-OF-LOG: 3.0"_s;
    several.header = {{u"SOAPBOX"_s, {u" FIRST"_s, u" SECOND"_s, u""_s}},
                      {u"CLUB"_s, {u" A"_s, u" B"_s}}};
    documents.append(
        {"several values under one tag, an empty value", several,
         QStringList{several.startLine, u"CLUB: A"_s, u"CLUB: B"_s, u"SOAPBOX: FIRST"_s,
                     u"SOAPBOX: SECOND"_s, u"SOAPBOX:"_s, u""_s, u""_s}});

    documents.append({"empty document", LogDocument{}, QStringList{u""_s, u""_s, u""_s}});

    const QStringList acrossLines = {u"QSO: 10."_s, u"G PH"_s,      u"QSO: 2.4"_s,
                                     u"G PH"_s,     u"QSO: 10.G"_s, u" PH"_s};
    documents.append({"band labels never reach across lines", ordinaryLog(acrossLines),
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine} + acrossLines +
                          QStringList{ordinary.endLine}});

    // More QSO lines than one piece of output holds, with empty lines around
    // the places where the pieces are cut.
    QStringList large;
    QStringList largeWritten;
    for (int i = 0; i < 30000; ++i) {
        large << u"QSO: 10.G PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 %1"_s.arg(i);
        largeWritten << u"QSO:  10G PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 %1"_s.arg(i);
        for (int empty = 0; empty < i % 3; ++empty)
            large << QString();
    }
    documents.append({"QSO lines over several pieces of output", ordinaryLog(large),
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine} + largeWritten +
                          QStringList{ordinary.endLine}});

    documents.append({"QSO lines beyond ASCII", ordinaryLog({u"QSO: 10.G ÉTÉ 📻 2.4G x"_s}),
                      QStringList{ordinary.startLine} + ordinaryHeader +
                          QStringList{createdByLine} +
                          QStringList{u"QSO:  10G ÉTÉ 📻 2.3G x"_s, ordinary.endLine}});
    return documents;
}

// The one thread of a save, and two threads in tiny pieces, so that even a
// small document is cut at nearly every line and its pieces wait for a buffer.
struct Pacing
{
    const char *name;
    ContentPacing pacing;
};

const Pacing pacings[] = {
    {"one thread", {}},
    {"two threads, pieces of a line", {1, 0}},
    {"two threads, pieces of 300 bytes", {300, 0}},
};

} // namespace

void TestCabrilloWriter::wholeDocument_data()
{
    QTest::addColumn<LogDocument>("doc");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<ContentPacing>("pacing");
    for (const WholeDocument &d : wholeDocuments()) {
        for (const Pacing &p : pacings) {
            QTest::addRow("%s, %s", d.name, p.name) << d.doc << d.expected << p.pacing;
        }
    }
}

void TestCabrilloWriter::wholeDocument()
{
    QFETCH(LogDocument, doc);
    QFETCH(QStringList, expected);
    QFETCH(ContentPacing, pacing);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    const std::optional<QByteArray> local = inSystemEncoding(lines(expected));
    if (!local)
        QSKIP("the system code page cannot hold this row's text");
    writeLog(path, doc, pacing);
    QCOMPARE(readBytes(path), *local);
    QCOMPARE(entriesOf(dir.path()), QStringList{u"VK1ABC"_s});
}

void TestCabrilloWriter::samePiecesOnTwoThreads_data()
{
    QTest::addColumn<LogDocument>("doc");
    QTest::addColumn<int>("pieceSize");
    for (const WholeDocument &d : wholeDocuments()) {
        for (const int pieceSize : {1, 100, 4096})
            QTest::addRow("%s, pieces of %d bytes", d.name, pieceSize) << d.doc << pieceSize;
    }
}

// The pieces that the second thread makes are the ones that one thread makes,
// handed to write in their order, and each stays as it is while write holds
// it, as the kernel does while it copies a piece.
void TestCabrilloWriter::samePiecesOnTwoThreads()
{
    QFETCH(LogDocument, doc);
    QFETCH(int, pieceSize);
    const QList<QByteArray> onOneThread =
        piecesOf(doc, {pieceSize, std::numeric_limits<qsizetype>::max()});
    QList<QByteArray> onTwoThreads;
    bool changedWhileWritten = false;
    writeLogContent(QString(), doc,
                    [&](QByteArrayView piece) {
                        onTwoThreads << piece.toByteArray();
                        // Now and then a slow write, for the other thread to run ahead.
                        if (onTwoThreads.size() % 8 == 1)
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                        changedWhileWritten = changedWhileWritten || piece != onTwoThreads.last();
                    },
                    {pieceSize, 0});
    QVERIFY(!changedWhileWritten);
    QCOMPARE(onTwoThreads.size(), onOneThread.size());
    QCOMPARE(onTwoThreads, onOneThread);
    QCOMPARE(onOneThread.join(), writtenContent(doc));
}

namespace {

// A log of many QSO lines, cut into many pieces of 1000 bytes.
LogDocument manyPiecesLog()
{
    LogDocument doc = ordinaryLog();
    for (int i = 0; i < 2000; ++i)
        appendQso(doc, QString::fromLatin1(sampleQsoLine));
    return doc;
}

const Pacing failingPacings[] = {
    {"one thread", {1000, std::numeric_limits<qsizetype>::max()}},
    {"two threads", {1000, 0}},
};

// What a failing write throws: no type of the program's own, so that it shows
// the exception coming through unchanged.
struct Refused
{
    int piece;
};

} // namespace

void TestCabrilloWriter::writeFailsPartWay_data()
{
    QTest::addColumn<ContentPacing>("pacing");
    QTest::addColumn<double>("where");
    for (const Pacing &p : failingPacings) {
        QTest::addRow("%s, the first piece", p.name) << p.pacing << 0.0;
        QTest::addRow("%s, a middle piece", p.name) << p.pacing << 0.5;
        QTest::addRow("%s, the last piece", p.name) << p.pacing << 1.0;
    }
}

// A write that fails ends the save there: its exception comes out as it was
// thrown, and no piece is written after it. The failing write is slow, so that
// the other thread has filled every buffer and waits for one.
void TestCabrilloWriter::writeFailsPartWay()
{
    QFETCH(ContentPacing, pacing);
    QFETCH(double, where);
    const LogDocument doc = manyPiecesLog();
    const qsizetype pieces = piecesOf(doc, pacing).size();
    QVERIFY(pieces > 100);
    const int failing = int(where * double(pieces - 1));
    int writes = 0;
    try {
        writeLogContent(
            QString(), doc,
            [&writes, failing](QByteArrayView) {
                if (writes++ != failing)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                throw Refused{failing};
            },
            pacing);
        QFAIL("the failed write went unnoticed");
    } catch (const Refused &e) {
        QCOMPARE(e.piece, failing);
    }
    QCOMPARE(writes, failing + 1);
}

void TestCabrilloWriter::makingFailsPartWay_data()
{
    QTest::addColumn<ContentPacing>("pacing");
    QTest::addColumn<bool>("writesNothing");
    const struct Place
    {
        const char *name;
        void (*beforeRun)(qsizetype start, qsizetype end, qsizetype size);
        bool writesNothing;
    } places[] = {
        {"the first run of QSO lines",
         [](qsizetype start, qsizetype, qsizetype) {
             if (start == 0)
                 throw std::bad_alloc();
         },
         true},
        {"a middle run",
         [](qsizetype start, qsizetype, qsizetype size) {
             if (start >= size / 2)
                 throw std::bad_alloc();
         },
         false},
        {"the last run",
         [](qsizetype, qsizetype end, qsizetype size) {
             if (end == size)
                 throw std::bad_alloc();
         },
         false},
    };
    for (const Pacing &p : failingPacings) {
        for (const Place &place : places) {
            ContentPacing pacing = p.pacing;
            pacing.beforeRun = place.beforeRun;
            QTest::addRow("%s, %s", p.name, place.name) << pacing << place.writesNothing;
        }
    }
}

// Memory that runs out where the QSO lines are made, on whichever thread: the
// exception comes out of the save, and nothing is written after it.
void TestCabrilloWriter::makingFailsPartWay()
{
    QFETCH(ContentPacing, pacing);
    QFETCH(bool, writesNothing);
    const LogDocument doc = manyPiecesLog();
    ContentPacing sound = pacing;
    sound.beforeRun = nullptr;
    const QList<QByteArray> pieces = piecesOf(doc, sound);
    QList<QByteArray> written;
    try {
        writeLogContent(
            QString(), doc, [&written](QByteArrayView piece) { written << piece.toByteArray(); },
            pacing);
        QFAIL("the failure went unnoticed");
    } catch (const std::bad_alloc &) {
    }
    QVERIFY(written.size() < pieces.size());
    QCOMPARE(written, pieces.first(written.size()));
    if (writesNothing)
        QCOMPARE(written, QList<QByteArray>());
}

void TestCabrilloWriter::replacesOldFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.log"_s);
    writeFile(path, QByteArray(100000, 'x'));
    LogDocument doc;
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    writeLog(path, doc);
    QCOMPARE(readBytes(path), lines({doc.startLine, u""_s, u""_s}));
}

void TestCabrilloWriter::refusedPaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("folder that does not exist") << u"missing/out.log"_s;
    QTest::newRow("parent is a file") << u"old.log/out.log"_s;
}

void TestCabrilloWriter::refusedPaths()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    writeFile(dir.filePath(u"old.log"_s), "old content\n");
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    const QString path = dir.filePath(relative);
    try {
        writeLog(path, ordinaryLog());
        QFAIL("the save did not fail");
    } catch (const WriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(path + u": "_s), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).size() > path.size() + 2, "no reason given");
    }
    QCOMPARE(entriesOf(dir.path()), (QStringList{u"folder"_s, u"old.log"_s}));
    QCOMPARE(entriesOf(dir.filePath(u"folder"_s)), QStringList());
    QCOMPARE(readBytes(dir.filePath(u"old.log"_s)), QByteArray("old content\n"));
}

void TestCabrilloWriter::unrepresentableCharacter_data()
{
    QTest::addColumn<LogDocument>("doc");
    QTest::addColumn<QString>("message");
    const QString lone = u"A"_s + QChar(0xD800) + u"B"_s; // a lone surrogate
    // The ordinary log is written as the start line, eight header lines, the
    // created-by line, two QSO lines (of four entries) and the end line.
    const struct Case
    {
        const char *name;
        void (*spoil)(LogDocument &, const QString &);
        int line;
    } cases[] = {
        {"in the start line", [](LogDocument &doc, const QString &text) { doc.startLine = text; },
         1},
        {"in a header value",
         [](LogDocument &doc, const QString &text) { doc.header[u"CLUB"_s] = {u' ' + text}; }, 3},
        {"in the end line, after QSO lines and empty ones",
         [](LogDocument &doc, const QString &text) { doc.endLine = text; }, 13},
    };
    for (const Case &c : cases) {
        LogDocument doc = ordinaryLog();
        c.spoil(doc, lone);
        QTest::newRow(c.name) << doc
                              << u"line %1 holds a character that the system encoding cannot "
                                 "represent"_s.arg(c.line);
    }
}

void TestCabrilloWriter::unrepresentableCharacter()
{
    QFETCH(LogDocument, doc);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.log"_s);
    writeFile(path, "old content\n");
    try {
        writeLog(path, doc);
        QFAIL("the save did not fail");
    } catch (const WriteError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), path + u": "_s + message);
    }
    QCOMPARE(entriesOf(dir.path()), QStringList{u"out.log"_s});
    QCOMPARE(readBytes(path), QByteArray("old content\n"));
}

void TestCabrilloWriter::sizeLimitPartWay()
{
#ifndef Q_OS_UNIX
    QSKIP("a save stopped part-way is made with a POSIX file size limit");
#else
    // A file size limit stands in for a full disk: it stops the write part-way,
    // for root too. It is set in a child so that the test process keeps its own.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.log"_s);
    writeFile(path, "old content\n");
    LogDocument doc = ordinaryLog();
    for (int i = 0; i < 20000; ++i)
        appendQso(doc, u"QSO: 144000 PH 2024-01-01 0100 VK1ABC 59 001 VK2XY 59 %1"_s.arg(i));

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeLog(path, doc);
        } catch (const WriteError &e) {
            _exit(QString::fromUtf8(e.what()).startsWith(path + u": "_s) ? 0 : 2);
        }
        _exit(1); // the save claimed success
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(entriesOf(dir.path()), QStringList{u"out.log"_s});
    QCOMPARE(readBytes(path), QByteArray("old content\n"));
#endif
}

PELTRO_TEST_MAIN_PER_BLOCK_WIDTH(TestCabrilloWriter)
#include "tst_cabrillo_writer.moc"
