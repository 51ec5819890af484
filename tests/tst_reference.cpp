// The fast reader and writer against the plain reference conversion, on the
// fixture exports and on seeded generated exports that reach every line
// boundary, the byte-order mark, characters that grow when upper-cased, e-mail
// lines, header lines without a colon, band labels and their near misses, and
// long lines.
#include "block_widths.h"
#include "reference_check.h"
#include "test_support.h"

#include <QDir>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(FormValues)

namespace {

// Every line boundary, CR LF and a CR before a CR LF among them.
const QByteArray terminators[] = {"\n",       "\r\n",         "\r",           "\v",
                                  "\f",       "\x1c",         "\x1d",         "\x1e",
                                  "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\r\r\n"};

// Pieces of the text within lines: QSO fields, band labels and near misses
// (Arabic-Indic digits last), and characters that upper-case to more than one
// (sharp s, the fi ligature, n after an apostrophe, iota with dialytika and
// tonos) or to ASCII (dotless i, long s), an accent, an emoji, a byte-order
// mark, a no-break space and controls.
const QByteArray fields[] = {
    "VK1ABC", "vk2xyz", "59",     "001",           " ", "  ", "\t", "x", ":",
    "QF44nr", "ph",     "144000", "Jo@Example.org"};
const QByteArray labels[] = {"2.4G ", "3.3G ",  "5.6G ",  "10.G ", "122.G ", "1234.G ",
                             "5.G ",  "10.G",   "24.G\t", "2.4g ", "10.g ",  "2.3G ",
                             " 10G ", "12.4G ", "G ",     ".G ",   "G",      "\xd9\xa1\xd9\xa2.G "};
const QByteArray letters[] = {"\xc3\x9f",         "\xef\xac\x81", "\xc5\x89", "\xce\x90",
                              "\xc4\xb1",         "\xc5\xbf",     "\xc3\xa9", "\xf0\x9f\x93\xbb",
                              "\xef\xbb\xbf",     "\xc2\xa0",     "\x01",     "\x7f",
                              QByteArray(1, '\0')};

// Tags of header lines beside those written, and lines that begin like an
// e-mail line or nearly (one with a dotless i, which upper-cases to I).
const QByteArray otherTags[] = {
    "callsign", "category-band", "X-LOGGER", "\xc3\x9f-TAG", "CALLSIGN ", "", "CREATED-BY", "QSO"};
const QByteArray emailStarts[] = {"EMAIL:", "email:",  "EmAiL:", "ema\xc4\xb1l:",
                                  "EMAIL",  "E-MAIL:", "emai:",  "e\xf0\x9f\x93\xbbmail:",
                                  "EMAIL :"};

// Keyword lines in their forms and near misses.
const QByteArray starts[] = {"START-OF-LOG: 3.0", "start-of-log: 3.0", "START-OF-LOG:"};
const QByteArray nearStarts[] = {"START-OF-LOG 3.0", " START-OF-LOG: 3.0",
                                 "\xef\xbb\xbfSTART-OF-LOG:"};
const QByteArray createdBy[] = {"CREATED-BY: LOGGER 4.15", "created-by: logger \xc3\x9f",
                                "CREATED-BY:LOGGER", "CREATED-BY: "};
const QByteArray qsoStarts[] = {"QSO: ", "qso: ", "QSO:", "Q\xc5\xbfO: ", "QSO ", " QSO: "};
const QByteArray ends[] = {"END-OF-LOG:", "end-of-log:", "END-OF-LOG", "END-OF-LOG: X"};

// The form's fields take listed values, lower-case and empty texts and text
// beyond ASCII, so that the completion both stops and goes through.
const QString formTexts[] = {u"SSB"_s,        u"ssb"_s,          u""_s,          u"LOW"_s,
                             u"1.2G"_s,       u"2M"_s,           u"SINGLE-OP"_s, u"MULTI-OP"_s,
                             u"ONE"_s,        u"NON-ASSISTED"_s, u"qf44nr"_s,    u"Stra\u00dfe"_s,
                             u"\U0001F4FB"_s, u"vk1abc vk1xyz"_s};

template <typename T, qsizetype n> const T &pick(QRandomGenerator &random, const T (&from)[n])
{
    return from[random.bounded(int(n))];
}

bool chance(QRandomGenerator &random, int percent)
{
    return random.bounded(100) < percent;
}

QByteArray text(QRandomGenerator &random, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int group = random.bounded(3);
        out += group == 0   ? pick(random, fields)
               : group == 1 ? pick(random, labels)
                            : pick(random, letters);
    }
    return out;
}

QByteArray headerLine(QRandomGenerator &random)
{
    switch (random.bounded(10)) {
    case 0:
        return pick(random, emailStarts) + text(random, random.bounded(4));
    case 1:
        return pick(random, createdBy);
    case 2:
        return {};
    case 3:
        return "ADDRESS: " + text(random, random.bounded(1, 5));
    default: {
        const QByteArray tag =
            chance(random, 70)
                ? writtenHeaderTags[random.bounded(int(writtenHeaderTags.size()))].toLatin1()
                : pick(random, otherTags);
        return tag + ':' + text(random, random.bounded(5));
    }
    }
}

QByteArray qsoLine(QRandomGenerator &random)
{
    switch (random.bounded(8)) {
    case 0:
        return {};
    case 1:
        return text(random, random.bounded(4)); // a line the QSO lines pass over
    case 2:
        return pick(random, emailStarts) + text(random, 2);
    default:
        return pick(random, qsoStarts) + text(random, random.bounded(3, 16));
    }
}

// An export made from seed: some lines before the start line, a header, QSO
// lines and some lines after the end line, any of them missing, each line
// ended by a boundary picked from all of them.
QByteArray generatedExport(quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QByteArray> lines;
    for (int i = random.bounded(3); i > 0; --i)
        lines << text(random, random.bounded(4));
    if (!chance(random, 10))
        lines << (chance(random, 80) ? pick(random, starts) : pick(random, nearStarts));
    // Mostly a header that the completion can go through: three or more
    // address lines and a band category among the others.
    QList<QByteArray> header;
    for (int i = random.bounded(12); i > 0; --i)
        header << headerLine(random);
    if (chance(random, 70)) {
        for (int i = random.bounded(3, 5); i > 0; --i)
            header.insert(random.bounded(int(header.size()) + 1),
                          "ADDRESS: " + text(random, random.bounded(1, 4)));
        header.insert(random.bounded(int(header.size()) + 1),
                      "CATEGORY-BAND: " + text(random, random.bounded(2)));
    }
    lines << header;
    if (chance(random, 8))
        lines.insert(random.bounded(int(lines.size()) + 1), "A HEADER LINE WITHOUT COLON");
    if (!chance(random, 10))
        lines << pick(random, qsoStarts) + text(random, random.bounded(3, 16));
    for (int i = random.bounded(16); i > 0; --i)
        lines << qsoLine(random);
    if (chance(random, 3)) {
        QByteArray longLine = pick(random, qsoStarts);
        for (int i = random.bounded(500, 3000); i > 0; --i)
            longLine += text(random, 1);
        lines << longLine;
    }
    if (!chance(random, 15))
        lines << pick(random, ends);
    for (int i = random.bounded(3); i > 0; --i)
        lines << qsoLine(random);

    QByteArray bytes = chance(random, 15) ? "\xef\xbb\xbf" : "";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (i + 1 < lines.size() || chance(random, 70))
            bytes += pick(random, terminators);
    }
    // Now and then bytes that are no UTF-8: a lone continuation byte, an
    // encoded surrogate, an overlong form, a character cut off at the end.
    if (chance(random, 4)) {
        const QByteArray spoilers[] = {"\x80", "\xed\xa0\x80", "\xc0\xaf", "\xff"};
        bytes.insert(random.bounded(int(bytes.size()) + 1), pick(random, spoilers));
    } else if (chance(random, 2)) {
        bytes += "\xe2\x80";
    }
    return bytes;
}

FormValues generatedForm(quint32 seed)
{
    QRandomGenerator random(~seed);
    FormValues form = sampleForm;
    for (QString FormValues::*field :
         {&FormValues::club, &FormValues::assisted, &FormValues::mode, &FormValues::power,
          &FormValues::band, &FormValues::gridLocator, &FormValues::operatorCategory,
          &FormValues::transmitterCategory, &FormValues::operators}) {
        if (chance(random, 20))
            form.*field = pick(random, formTexts);
    }
    return form;
}

// The bytes as C string escapes, so that a failing input can be read and replayed.
QString escaped(const QByteArray &bytes)
{
    QString out;
    for (const char c : bytes) {
        const auto b = (unsigned char)c;
        if (b == '\\' || b == '"')
            out += u'\\' + QChar(b);
        else if (b >= 0x20 && b < 0x7f)
            out += QChar(b);
        else
            out += u"\\%1"_s.arg(b, 3, 8, QChar(u'0')); // octal: never runs on into a digit
    }
    return u'"' + out + u'"';
}

} // namespace

class TestReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixtures_data();
    void fixtures();
    void generatedExports();
    void blockBoundaries_data();
    void blockBoundaries();
};

void TestReference::initTestCase()
{
    // The reference decodes UTF-8, as the system encoding is everywhere but on
    // Windows with another code page.
    if (!systemEncodingIsUtf8())
        QSKIP("the reference reads UTF-8 and the system encoding is another");
}

void TestReference::fixtures_data()
{
    QTest::addColumn<QString>("path");
    const QDir data(QStringLiteral(TEST_DATA_DIR));
    const QStringList exports = data.entryList({u"*.log"_s}, QDir::Files, QDir::Name);
    QVERIFY2(!exports.isEmpty(), qPrintable(u"no exports in "_s + data.path()));
    for (const QString &name : exports)
        QTest::newRow(qPrintable(name)) << data.filePath(name);
}

void TestReference::fixtures()
{
    QFETCH(QString, path);
    const QByteArray bytes = readBytes(path);
    QVERIFY(!bytes.isEmpty());
    for (const FormValues &form : {sampleForm, FormValues{}}) {
        const QString difference = reference::difference(bytes, form);
        QVERIFY2(difference.isEmpty(), qPrintable(difference + u" differs"_s));
    }
}

void TestReference::generatedExports()
{
    constexpr quint32 seeds = 3000;
    for (quint32 seed = 1; seed <= seeds; ++seed) {
        const QByteArray bytes = generatedExport(seed);
        const QString difference = reference::difference(bytes, generatedForm(seed));
        if (!difference.isEmpty())
            QFAIL(qPrintable(u"seed %1: %2 differs; the export: %3"_s.arg(seed).arg(
                difference, escaped(bytes))));
    }
}

void TestReference::blockBoundaries_data()
{
    QTest::addColumn<QByteArray>("mark");
    const struct Case
    {
        const char *name;
        QByteArray mark;
    } cases[] = {
        {"a character beyond ASCII that keeps its length", "\xc3\xa9"},
        {"sharp s, upper-cased to SS in place", "\xc3\x9f"},
        {"a character that grows", "\xc5\x89"},
        {"a character beyond the Basic Multilingual Plane", "\xf0\x9f\x93\xbb"},
        {"CR LF", "\r\n"},
        {"NEL", "\xc2\x85"},
        {"line separator", "\xe2\x80\xa8"},
        {"a control that is no terminator", "\t"},
        {"a byte that is not UTF-8", "\xff"},
        {"a character cut short by a terminator", "\xe2\x80\n"},
        {"band label", "2.4G "},
        {"band label with its optional digit", "10.G "},
        {"empty line", "\n\n"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.mark;
}

// The mark at every place of the first 80 bytes of a QSO line, so that it
// falls on and beside each edge of the reader's and the writer's blocks of 16
// and 32 bytes, behind headers of every length up to that of two blocks (the
// QSO lines are then moved down by less and more than a block's reach).
void TestReference::blockBoundaries()
{
    QFETCH(QByteArray, mark);
    for (qsizetype lead = 0; lead <= 40; ++lead) {
        for (qsizetype at = 0; at <= 80; ++at) {
            const QByteArray bytes = "START-OF-LOG: 3.0\nNAME: " + QByteArray(lead, 'n') +
                                     "\nqso: " + QByteArray(at, 'q') + mark + QByteArray(40, 'r') +
                                     "\nQSO: 5.6G 1\nEND-OF-LOG:\n";
            const QString difference = reference::difference(bytes, sampleForm);
            if (!difference.isEmpty())
                QFAIL(qPrintable(
                    u"%1 bytes of header value, the mark after %2 bytes: %3 differs"_s.arg(lead)
                        .arg(at)
                        .arg(difference)));
        }
    }
}

PELTRO_TEST_MAIN_PER_BLOCK_WIDTH(TestReference)
#include "tst_reference.moc"
