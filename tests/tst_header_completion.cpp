// Completing the header: the form's values and messages, the address split,
// the country, the band rules and headers that cannot be completed.
#include "header_completion.h"
#include "test_support.h"

// Runs completeHeader on small hand-built log documents and compares the resulting header, the
// reported messages and the error text with exact expectations. The header helper builds the
// document, and complete runs the completion and turns a CompletionError into a string, so a test
// can check both the failure and what was done before it. The _data slots supply table rows to the
// slot of the same name. Together the expectations fix the order of the work: form values first,
// then the address, then the band, with earlier changes kept when a later step stops.
Q_DECLARE_METATYPE(FormValues)

using namespace Qt::Literals::StringLiterals;

namespace {

// An empty list leaves the tag out altogether instead of storing a tag with no values, which is
// how the incomplete-header rows get an export without ADDRESS or CATEGORY-BAND.
LogDocument header(const QStringList &address, const QStringList &band = {u" ALL"_s})
{
    LogDocument doc;
    // CLUB starts with two values so that a completion which appended, or replaced just the first
    // one, would fail the comparisons with a single-value list. Exported values carry a leading
    // blank, and the band rules depend on it.
    doc.header = {{u"CALLSIGN"_s, {u" VK1ABC"_s}}, {u"CLUB"_s, {u" OLD"_s, u" OLDER"_s}}};
    if (!address.isEmpty())
        doc.header.insert(u"ADDRESS"_s, address);
    if (!band.isEmpty())
        doc.header.insert(u"CATEGORY-BAND"_s, band);
    return doc;
}

// The third line is the one that gets split: " ACT 2600" has nine characters, the last five become
// the postcode " 2600" and the rest the state " ACT".
const QStringList threeLines = {u" 1 MAIN ST"_s, u" CANBERRA"_s, u" ACT 2600"_s};

// The header entries that the eight form fields of sampleForm give, in dump form.
const QStringList formEntries = {u"header [CATEGORY-ASSISTED] [ NON-ASSISTED]"_s,
                                 u"header [CATEGORY-MODE] [ SSB]"_s,
                                 u"header [CATEGORY-OPERATOR] [ SINGLE-OP]"_s,
                                 u"header [CATEGORY-POWER] [ LOW]"_s,
                                 u"header [CATEGORY-TRANSMITTER] [ ONE]"_s,
                                 u"header [CLUB] [ CAPITAL RADIO CLUB]"_s,
                                 u"header [GRID-LOCATOR] [ QF44NR]"_s,
                                 u"header [OPERATORS] [ VK1ABC VK1XYZ]"_s};

// Takes its list by value because QStringList::sort works in place and returns nothing; handing
// the sorted copy back lets it be used inside a larger expression.
QStringList sorted(QStringList entries)
{
    entries.sort();
    return entries;
}

// An empty error stands for success. The messages are filled in either case, so after a failure
// they show how far the completion came.
struct Outcome
{
    QStringList messages;
    QString error;
};

Outcome complete(LogDocument &doc, const FormValues &values)
{
    Outcome o;
    try {
        // The lambda appends to o by reference while the completion runs, so messages sent before
        // a throw survive it.
        completeHeader(doc, values, [&o](const QString &m) { o.messages << m; });
    } catch (const CompletionError &e) {
        // Other exception types are not caught here and so cannot pass for an ordinary completion
        // failure.
        o.error = QString::fromUtf8(e.what());
    }
    return o;
}

} // namespace

class TestHeaderCompletion : public QObject
{
    Q_OBJECT

private slots:
    void wholeCompletion();
    void formEntry_data();
    void formEntry();
    void formValueOnOneLine_data();
    void formValueOnOneLine();
    void address_data();
    void address();
    void band_data();
    void band();
    void incompleteHeader_data();
    void incompleteHeader();
    void secondRunStopsAtCity();
};

void TestHeaderCompletion::wholeCompletion()
{
    LogDocument doc = header(threeLines);
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    appendQso(doc, u"QSO: 1");
    const Outcome o = complete(doc, sampleForm);
    QCOMPARE(o.error, QString());
    QCOMPARE(o.messages, sampleFormMessages);
    // The header lines are compared in plain text order of the whole dump line, not in tag order:
    // '-' sorts before ']', so the ADDRESS-CITY line comes ahead of the ADDRESS line. The start
    // line and the QSO stay outside the sort and must come through unchanged.
    QCOMPARE(dump(doc),
             QStringList{u"startLine [START-OF-LOG: 3.0]"_s} +
                 sorted(formEntries + QStringList{u"header [ADDRESS] [ 1 MAIN ST]"_s,
                                                  u"header [ADDRESS-CITY] [ CANBERRA]"_s,
                                                  u"header [ADDRESS-COUNTRY] [AUSTRALIA]"_s,
                                                  u"header [ADDRESS-POSTALCODE] [ 2600]"_s,
                                                  u"header [ADDRESS-STATE-PROVINCE] [ ACT]"_s,
                                                  u"header [CALLSIGN] [ VK1ABC]"_s,
                                                  u"header [CATEGORY-BAND] [ ALL]"_s}) +
                 QStringList{u"qso [QSO: 1]"_s});
}

void TestHeaderCompletion::formEntry_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    // The stored value is one blank plus the typed text in upper case, with nothing trimmed: "
    // Radio Club " keeps its two leading blanks and ends up with three. An empty field still gives
    // an entry, a single blank. Upper-casing may lengthen the text, as ß becomes SS.
    const struct Case
    {
        const char *name;
        QString tag;
        QString typed;
        QString value;
    } cases[] = {
        {"empty club", u"CLUB"_s, u""_s, u" "_s},
        {"empty grid locator", u"GRID-LOCATOR"_s, u""_s, u" "_s},
        {"lower-case grid locator", u"GRID-LOCATOR"_s, u"qf22dm"_s, u" QF22DM"_s},
        {"blanks around a club", u"CLUB"_s, u"  Radio Club "_s, u"   RADIO CLUB "_s},
        {"several call signs are one value", u"OPERATORS"_s, u"vk1abc  vk1xyz vk2q"_s,
         u" VK1ABC  VK1XYZ VK2Q"_s},
        {"full upper-case mapping", u"CLUB"_s, u"Stra\u00dfe Funker"_s, u" STRASSE FUNKER"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.tag << c.typed << c.value;
}

void TestHeaderCompletion::formEntry()
{
    QFETCH(QString, tag);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    // Any tag other than CLUB and OPERATORS falls through to the grid locator, so a row for
    // another field needs its own branch here.
    FormValues values = sampleForm;
    (tag == u"CLUB"        ? values.club
     : tag == u"OPERATORS" ? values.operators
                           : values.gridLocator) = typed;
    LogDocument doc = header(threeLines);
    const Outcome o = complete(doc, values);
    QCOMPARE(o.error, QString());
    QCOMPARE(doc.header.value(tag), QStringList{value});
    // The message repeats the text as typed, without the added blank or the upper case that the
    // header gets. Filtering on the tag also proves that the field is reported exactly once.
    QCOMPARE(o.messages.filter(u"Added to header: "_s + tag + u" Value: "_s),
             QStringList{u"Added to header: "_s + tag + u" Value: "_s + typed});
}

void TestHeaderCompletion::formValueOnOneLine_data()
{
    QTest::addColumn<FormValues>("form");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("reported"); // the messages before the stop
    // The reported count is also the field's position in the reporting order: CLUB comes first
    // with 0 messages before it, the mode has 1, the operators 5. The band is looked at after all
    // eight form messages, hence 8.
    const struct Case
    {
        const char *name;
        FormValues form;
        const char *tag;
        int reported;
    } cases[] = {
        {"club with a pasted QSO line",
         with(sampleForm, &FormValues::club, u"CLUB\nQSO: 1296 PH 2024-01-01 0000 VK1ABC"_s),
         "CLUB", 0},
        {"grid locator with a carriage return",
         with(sampleForm, &FormValues::gridLocator, u"QF\r"_s), "GRID-LOCATOR", 4},
        {"operators with a line separator",
         with(sampleForm, &FormValues::operators, u"VK1ABC\u2028VK1XYZ"_s), "OPERATORS", 5},
        {"mode with an escape", with(sampleForm, &FormValues::mode, u"SSB\x1b"_s), "CATEGORY-MODE",
         1},
        {"band with a next line, single-op on ONE",
         with(sampleForm, &FormValues::band, u"2M\u0085"_s), "CATEGORY-BAND", 8},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.form << QString::fromLatin1(c.tag) << c.reported;
}

void TestHeaderCompletion::formValueOnOneLine()
{
    QFETCH(FormValues, form);
    QFETCH(QString, tag);
    QFETCH(int, reported);
    // The band is ONE because a single operator's band box is read just in that case; with ALL the
    // bad band value would go unnoticed and no error would come.
    const LogDocument loaded = header(threeLines, {u" ONE"_s});
    LogDocument doc = loaded;
    const Outcome o = complete(doc, form);
    QCOMPARE(o.error,
             u"SAVE FAILED: the "_s + tag + u" value holds a line break or control character"_s);
    // The rejected field itself must not be reported, so the expected list ends right before it.
    QCOMPARE(o.messages, sampleFormMessages.first(reported));
    // Nothing of the value went in: its tag holds what the export gave it.
    QCOMPARE(doc.header.value(tag), loaded.header.value(tag));
}

void TestHeaderCompletion::address_data()
{
    QTest::addColumn<QStringList>("address");
    QTest::addColumn<QStringList>("split"); // ADDRESS, CITY, STATE, POSTCODE
    // The postcode is the last five characters of the third value, blank included, and the state
    // is what precedes them. " NSW 20001" therefore gives " NSW " and "20001", and a value of five
    // characters or fewer leaves the state empty. Characters are counted as code points: in the
    // row outside the BMP, counting UTF-16 units would take the surrogate pair as two and leave
    // the blank with the state.
    const struct Case
    {
        const char *name;
        QStringList address;
        QStringList split;
    } cases[] = {
        {"blank, state and four digits",
         threeLines,
         {u" 1 MAIN ST"_s, u" CANBERRA"_s, u" ACT"_s, u" 2600"_s}},
        {"third value of four characters",
         {u" A"_s, u" B"_s, u" ACT"_s},
         {u" A"_s, u" B"_s, u""_s, u" ACT"_s}},
        {"third value of five characters",
         {u" A"_s, u" B"_s, u" 2600"_s},
         {u" A"_s, u" B"_s, u""_s, u" 2600"_s}},
        {"five-digit postcode",
         {u" A"_s, u" B"_s, u" NSW 20001"_s},
         {u" A"_s, u" B"_s, u" NSW "_s, u"20001"_s}},
        {"character outside the BMP near the end",
         {u" A"_s, u" B"_s, u" QLD 4\U0001F4E101"_s},
         {u" A"_s, u" B"_s, u" QLD"_s, u" 4\U0001F4E101"_s}},
        {"empty third value", {u" A"_s, u" B"_s, u""_s}, {u" A"_s, u" B"_s, u""_s, u""_s}},
        {"fourth and later values dropped",
         {u" A"_s, u" B"_s, u" ACT 2600"_s, u" FOURTH"_s, u" FIFTH"_s},
         {u" A"_s, u" B"_s, u" ACT"_s, u" 2600"_s}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.address << c.split;
}

void TestHeaderCompletion::address()
{
    QFETCH(QStringList, address);
    QFETCH(QStringList, split);
    LogDocument doc = header(address);
    // The export's own address tags are replaced, every value of them.
    doc.header.insert(u"ADDRESS-CITY"_s, {u" OLD CITY"_s, u" OLDER CITY"_s});
    doc.header.insert(u"ADDRESS-STATE-PROVINCE"_s, {u" OLD"_s});
    doc.header.insert(u"ADDRESS-POSTALCODE"_s, {u" 0000"_s});
    doc.header.insert(u"ADDRESS-COUNTRY"_s, {u" NEW ZEALAND"_s});
    const Outcome o = complete(doc, sampleForm);
    QCOMPARE(o.error, QString());
    // A list of one value is expected, so lines two and three must be gone from ADDRESS once they
    // have been moved to their own tags.
    QCOMPARE(doc.header.value(u"ADDRESS"_s), QStringList{split[0]});
    QCOMPARE(doc.header.value(u"ADDRESS-CITY"_s), QStringList{split[1]});
    // For an empty part the tag must still exist and hold one empty string; a missing tag would
    // yield an empty list and fail.
    QCOMPARE(doc.header.value(u"ADDRESS-STATE-PROVINCE"_s), QStringList{split[2]});
    QCOMPARE(doc.header.value(u"ADDRESS-POSTALCODE"_s), QStringList{split[3]});
    // Unlike the other header values, the country is stored without a leading blank.
    QCOMPARE(doc.header.value(u"ADDRESS-COUNTRY"_s), QStringList{u"AUSTRALIA"_s});
    // The address, the country and the band ALL add no messages; the list is the form's alone.
    QCOMPARE(o.messages, sampleFormMessages);
}

void TestHeaderCompletion::band_data()
{
    QTest::addColumn<QStringList>("exported");
    QTest::addColumn<QString>("operatorCategory");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QStringList>("completed");
    QTest::addColumn<bool>("reported");
    // MULTI-OP turns every exported band here into ALL. For SINGLE-OP, " FOUR" becomes VHF-4-BAND,
    // " ONE" is replaced by the band box, and anything else stays as exported. The match includes
    // the leading blank, so "ONE" without it is kept. With " ONE" first of two lines, the single
    // new value replaces both.
    const struct Case
    {
        const char *name;
        QStringList exported;
        QString operatorCategory;
        QString band;
        QStringList completed;
        bool reported;
    } cases[] = {
        {"FOUR, single-op", {u" FOUR"_s}, u"SINGLE-OP"_s, u""_s, {u" VHF-4-BAND"_s}, false},
        {"FOUR, multi-op", {u" FOUR"_s}, u"MULTI-OP"_s, u""_s, {u" ALL"_s}, false},
        {"ONE, multi-op ignores the band box",
         {u" ONE"_s},
         u"MULTI-OP"_s,
         u"junk"_s,
         {u" ALL"_s},
         false},
        {"ONE, single-op takes the band box",
         {u" ONE"_s},
         u"SINGLE-OP"_s,
         u"1.2G"_s,
         {u" 1.2G"_s},
         true},
        {"ONE first of two, single-op",
         {u" ONE"_s, u" FOUR"_s},
         u"SINGLE-OP"_s,
         u"6M"_s,
         {u" 6M"_s},
         true},
        {"ALL, single-op", {u" ALL"_s}, u"SINGLE-OP"_s, u"2M"_s, {u" ALL"_s}, false},
        {"two other lines kept, single-op",
         {u" 2M"_s, u" 6M"_s},
         u"SINGLE-OP"_s,
         u"432"_s,
         {u" 2M"_s, u" 6M"_s},
         false},
        {"two lines, multi-op", {u" 2M"_s, u" 6M"_s}, u"MULTI-OP"_s, u""_s, {u" ALL"_s}, false},
        {"ONE without its blank", {u"ONE"_s}, u"SINGLE-OP"_s, u"2M"_s, {u"ONE"_s}, false},
        {"FOUR without its blank", {u"FOUR"_s}, u"SINGLE-OP"_s, u"2M"_s, {u"FOUR"_s}, false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.exported << c.operatorCategory << c.band << c.completed
                              << c.reported;
}

void TestHeaderCompletion::band()
{
    QFETCH(QStringList, exported);
    QFETCH(QString, operatorCategory);
    QFETCH(QString, band);
    QFETCH(QStringList, completed);
    QFETCH(bool, reported);
    LogDocument doc = header(threeLines, exported);
    const Outcome o =
        complete(doc, with(with(sampleForm, &FormValues::operatorCategory, operatorCategory),
                           &FormValues::band, band));
    QCOMPARE(o.error, QString());
    QCOMPARE(doc.header.value(u"CATEGORY-BAND"_s), completed);
    // Eight messages come from the form fields, and a ninth appears when the band box was used.
    // Bands derived by rule are not reported.
    QCOMPARE(o.messages.size(), reported ? 9 : 8);
    if (reported)
        QCOMPARE(o.messages.last(), u"Added to header: CATEGORY-BAND Value: "_s + band);
}

void TestHeaderCompletion::incompleteHeader_data()
{
    QTest::addColumn<QStringList>("address");
    QTest::addColumn<QStringList>("band");
    QTest::addColumn<QString>("reason");
    // Each row lists the state at the moment of the stop, since nothing is rolled back. With two
    // ADDRESS values the city " A2" has already been moved out and ADDRESS cut to " A1" before the
    // missing third line is noticed; with no CATEGORY-BAND the whole address is done.
    QTest::addColumn<QStringList>("changed"); // header entries besides the form's and CALLSIGN
    const QStringList allBand = {u" ALL"_s};
    QTest::newRow("no ADDRESS tag")
        << QStringList() << allBand << u"has no ADDRESS line, it needs 3"_s
        << QStringList{u"header [CATEGORY-BAND] [ ALL]"_s};
    QTest::newRow("one ADDRESS value")
        << QStringList{u" A1"_s} << allBand << u"has 1 ADDRESS line, it needs 3"_s
        << QStringList{u"header [ADDRESS] [ A1]"_s, u"header [CATEGORY-BAND] [ ALL]"_s};
    QTest::newRow("two ADDRESS values")
        << QStringList{u" A1"_s, u" A2"_s} << allBand << u"has 2 ADDRESS lines, it needs 3"_s
        << QStringList{u"header [ADDRESS] [ A1]"_s, u"header [ADDRESS-CITY] [ A2]"_s,
                       u"header [CATEGORY-BAND] [ ALL]"_s};
    QTest::newRow("no CATEGORY-BAND")
        << threeLines << QStringList() << u"has no CATEGORY-BAND line"_s
        << QStringList{u"header [ADDRESS] [ 1 MAIN ST]"_s, u"header [ADDRESS-CITY] [ CANBERRA]"_s,
                       u"header [ADDRESS-COUNTRY] [AUSTRALIA]"_s,
                       u"header [ADDRESS-POSTALCODE] [ 2600]"_s,
                       u"header [ADDRESS-STATE-PROVINCE] [ ACT]"_s};
}

void TestHeaderCompletion::incompleteHeader()
{
    QFETCH(QStringList, address);
    QFETCH(QStringList, band);
    QFETCH(QString, reason);
    QFETCH(QStringList, changed);
    LogDocument doc = header(address, band);
    // MULTI-OP would set the band to ALL, yet a missing CATEGORY-BAND must still be an error and
    // not be filled in.
    const Outcome o = complete(doc, with(sampleForm, &FormValues::operatorCategory, u"MULTI-OP"_s));
    QCOMPARE(o.error, u"SAVE FAILED: the export "_s + reason);
    QStringList expectedMessages = sampleFormMessages;
    // Index 6 is the operator category in reporting order, while the same field sits at index 2 of
    // formEntries, which is ordered by tag. Both must be adjusted if either list changes.
    expectedMessages[6] = u"Added to header: CATEGORY-OPERATOR Value: MULTI-OP"_s;
    QCOMPARE(o.messages, expectedMessages);
    QStringList entries = formEntries;
    entries[2] = u"header [CATEGORY-OPERATOR] [ MULTI-OP]"_s;
    QCOMPARE(dump(doc), sorted(entries + changed + QStringList{u"header [CALLSIGN] [ VK1ABC]"_s}));
}

// A completed header cannot be completed again, because the first run leaves a single ADDRESS
// value. The second run rewrites the form values with the same text, reports them all again and
// then fails for want of a city line.
void TestHeaderCompletion::secondRunStopsAtCity()
{
    LogDocument doc = header(threeLines);
    QCOMPARE(complete(doc, sampleForm).error, QString());
    const LogDocument once = doc;
    const Outcome again = complete(doc, sampleForm);
    QVERIFY2(again.error.contains(u"has 1 ADDRESS line"_s), qPrintable(again.error));
    QCOMPARE(again.messages, sampleFormMessages);
    // The failed second run must leave the document equal to the first result, including the city,
    // state and postcode already split off.
    QCOMPARE(dump(doc), dump(once));
}

QTEST_GUILESS_MAIN(TestHeaderCompletion)
#include "tst_header_completion.moc"
