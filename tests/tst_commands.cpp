// The Load and Save commands without a widget: the outcome each gives on the
// status line and in the message list, the reason of a failure, the refusals
// in their order, and the state a command leaves for the next.
#include "load_export.h"
#include "save_log.h"
#include "test_support.h"

#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

// Runs the Load and Save commands on a bare RunState and compares what they return and what they
// leave in it. The helpers load() and save() stand in for the window: they make the calls in the
// order a command needs and gather the reported entries beside the outcome. Most tests are tables,
// where a _data slot lists inputs with expected results and its partner runs once per row. The
// later tests chain commands on one RunState, since a Save depends on the Load before it and on
// any failed Save in between. FormValues is declared as a metatype because a table column holds
// it.
Q_DECLARE_METATYPE(FormValues)

namespace {

// What a command gave: the entries its work reported as it went, and its outcome.
struct Seen
{
    // Filled by the callback while the command runs, in the order of its calls. The tests compare
    // it separately from outcome.messages, which the command hands back at its end.
    QStringList reports;
    CommandOutcome outcome;
};

// Runs a whole Load: startLoad first, which empties the previous log, then loadExport with the
// path the dialog would have given. An empty path stands for a cancelled dialog.
Seen load(RunState &run, const QString &path)
{
    Seen seen;
    startLoad(run);
    // The callback refers to the local seen, so it may be called only until loadExport returns.
    seen.outcome = loadExport(run, path, [&seen](const QString &m) { seen.reports << m; });
    return seen;
}

// Runs a whole Save: checkSave decides whether the dialog may open, and only then does saveLog get
// the path. statusShown is what the status line reads at that moment, which a later successful
// Save may have to put back after a failed one.
Seen save(RunState &run, const FormValues &form, const QString &path,
          const QString &statusShown = u"FILE LOADED"_s)
{
    Seen seen;
    // A refusal ends the command here, so path is not used and reports stays empty.
    if (std::optional<CommandOutcome> refused = checkSave(run, form)) {
        seen.outcome = *refused;
        return seen;
    }
    seen.outcome =
        saveLog(run, form, path, statusShown, [&seen](const QString &m) { seen.reports << m; });
    return seen;
}

const QString noColonExport = u"START-OF-LOG: 3.0\nNO COLON\n"_s;

// The form's free-text entries and the names their refusals give them.
const struct FreeTextEntry
{
    // A pointer to member, so that one loop can put the same text into each of these fields
    // through with().
    QString FormValues::*field;
    // The wording inside the refusal, as in "from grid locator box", which must match checkSave's
    // text exactly.
    const char *box;
} freeTextEntries[] = {
    {&FormValues::club, "club"},
    {&FormValues::gridLocator, "grid locator"},
    {&FormValues::operators, "operator call signs"},
};

} // namespace

// Each test slot makes its own RunState, so the slots can run alone or in another order. Qt Test
// pairs a slot with its table by name: loadOutcomes_data() is called before loadOutcomes(), and a
// slot without such a partner runs once.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void loadOutcomes_data();
    void loadOutcomes();
    void loadStartsFromEmptyLog();
    void saveRefusals_data();
    void saveRefusals();
    void entriesOnOneLine_data();
    void entriesOnOneLine();
    void saveOutcomes_data();
    void saveOutcomes();
    void statusAfterFailedSaves_data();
    void statusAfterFailedSaves();
};

void TestCommands::loadOutcomes_data()
{
    QTest::addColumn<QString>("name"); // empty: the dialog was cancelled
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("status");
    // Whether run.loadedFile holds the path afterwards. It does after a cancelled dialog too,
    // where the path is empty.
    QTest::addColumn<bool>("pathKept");
    // The flag expected after the Load. Each row starts with it true, so false means that the Load
    // reset it.
    QTest::addColumn<bool>("saved");          // a log was saved before this Load
    QTest::addColumn<QStringList>("reports"); // %1 stands for the path
    // How the reason begins, %1 standing for the path; empty: no failure. The
    // system's own words follow, which differ between systems.
    QTest::addColumn<QString>("failure");

    // Six lines with the blank one counted, hence "Read 6 lines". The row expects 3 QSO lines
    // although only two begin with "QSO:", so the count is not one of that prefix alone.
    const QByteArray good = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nQSO: 1\n\nQSO: 2\nEND-OF-LOG:\n";
    const struct Case
    {
        const char *name;
        QString file;
        QByteArray content;
        QString status;
        bool pathKept;
        bool saved;
        QStringList reports;
        QString failure;
    } cases[] = {
        {"dialog cancelled: nothing loaded, saved flag kept",
         u""_s,
         {},
         u"NO FILE LOADED"_s,
         true,
         true,
         {},
         {}},
        {"export read: both counts, saving possible again",
         u"VK1ABC_A1.txt"_s,
         good,
         u"FILE LOADED"_s,
         true,
         false,
         {u"Read 6 lines from %1"_s, u"Read 3 QSO lines."_s},
         {}},
        {"header line without a colon: first count, the reader's reason",
         u"bad.txt"_s,
         noColonExport.toUtf8(),
         u"FILE LOADING FAILED"_s,
         false,
         true,
         {u"Read 2 lines from %1"_s},
         u"Cannot read %1: line 2 is a header line without a colon"_s},
        {"missing file: no count, the system's reason",
         u"missing.txt"_s,
         {},
         u"FILE LOADING FAILED"_s,
         false,
         true,
         {},
         u"Cannot open %1: "_s},
    };
    // The values must follow the order and types of the addColumn calls above; Qt Test checks the
    // types only at run time.
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.file << c.content << c.status << c.pathKept << c.saved
                              << c.reports << c.failure;
}

void TestCommands::loadOutcomes()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    QFETCH(bool, pathKept);
    QFETCH(bool, saved);
    QFETCH(QStringList, reports);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    // Rows without content get no file, which is what makes missing.txt missing.
    if (!content.isEmpty())
        writeFile(path, content);
    RunState run;
    // Starts true so that a reset can be told from a flag left alone: only the export that is read
    // turns it false.
    run.saved = true;

    const Seen seen = load(run, path);

    QCOMPARE(seen.outcome.status, std::optional<QString>(status));
    QCOMPARE(seen.outcome.messages, QStringList());
    // The folder's name is known only now, so the path is filled in here, in this row's own copy
    // of the list.
    for (QString &report : reports)
        report.replace(u"%1"_s, path);
    QCOMPARE(seen.reports, reports);
    // Checked before the text, so that a reason appearing where none is expected fails the row as
    // well.
    QCOMPARE(seen.outcome.failure.has_value(), !failure.isEmpty());
    if (seen.outcome.failure)
        QVERIFY2(seen.outcome.failure->startsWith(failure.replace(u"%1"_s, path)),
                 qPrintable(*seen.outcome.failure));
    // A cancelled dialog leaves an optional that holds an empty string, not an empty optional.
    // Only the failed reads leave no value.
    QCOMPARE(run.loadedFile, pathKept ? std::optional<QString>(path) : std::optional<QString>());
    QCOMPARE(run.saved, saved);
}

// Loads a full export, then a bare one, then the full one again on the same RunState, to show that
// nothing carries over from one Load to the next.
void TestCommands::loadStartsFromEmptyLog()
{
    QTemporaryDir dir;
    const QString full = dir.filePath(u"full.txt"_s);
    writeFile(full, sampleExport);
    const QString bare = dir.filePath(u"bare.txt"_s);
    writeFile(bare, "START-OF-LOG: 3.0\nQSO: 1\n");
    RunState run;
    // Stands for an earlier failed Save, whose remembered status the next Load must forget.
    run.statusBeforeFailedSave = u"FILE LOADED"_s;

    const Seen first = load(run, full);
    QVERIFY(!run.statusBeforeFailedSave);
    // Makes sure that the log holds something, as the check for an empty log after startLoad would
    // otherwise prove nothing.
    QVERIFY(!run.doc.createdByLine.isEmpty());
    // The previous log goes before the dialog, so a cancelled one leaves nothing.
    startLoad(run);
    QCOMPARE(dump(run.doc), QStringList());

    load(run, bare);
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments. Two
    // entries in the dump mean that no header line of the full export is left.
    QCOMPARE(dump(run.doc), (QStringList{u"startLine [START-OF-LOG: 3.0]"_s, u"qso [QSO: 1]"_s}));
    // The same export twice gives the same counts.
    QCOMPARE(load(run, full).reports, first.reports);
}

void TestCommands::saveRefusals_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<FormValues>("form");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("refusal"); // empty: the save dialog may open

    // The entries are not checked: they stay empty.
    const FormValues valid = {.club = {},
                              .assisted = u"ASSISTED"_s,
                              .mode = u"CW"_s,
                              .power = u"QRP"_s,
                              .band = u"2M"_s,
                              .gridLocator = {},
                              .operatorCategory = u"SINGLE-OP"_s,
                              .transmitterCategory = u"ONE"_s,
                              .operators = {}};
    // A base for the rows in which the band does not matter: with MULTI-OP both an empty band and
    // an unlisted one pass.
    const FormValues multiOp = with(valid, &FormValues::operatorCategory, u"MULTI-OP"_s);
    const QString assist = u"please fill in assist box with acceptable value"_s;
    const QString mode = u"please fill in mode box with acceptable value"_s;
    const QString power = u"please fill in power box with acceptable value"_s;
    const QString operatorCategory =
        u"please fill in operator category box with acceptable value"_s;
    const QString transmitterCategory =
        u"please fill in transmitter category box with acceptable value"_s;
    const QString band = u"please fill in band box with acceptable value if SINGLE-OP"_s;
    const QString noInput = u"please select an input file"_s;

    const struct Case
    {
        const char *name;
        bool loaded;
        // Rows with two faults pin the order of the tests, since only the first fault is named.
        // With mode "ssb" and power "low", the refusal is the one for mode.
        FormValues form;
        bool saved;
        QString refusal;
    } cases[] = {
        {"nothing loaded", false, valid, false, noInput},
        {"nothing loaded, already saved", false, valid, true, noInput},
        {"form untouched", true, FormValues{}, false, assist},
        {"assist in lower case", true, with(valid, &FormValues::assisted, u"assisted"_s), false,
         assist},
        {"mode empty", true, with(valid, &FormValues::mode, u""_s), false, mode},
        {"mode typed ssb", true, with(valid, &FormValues::mode, u"ssb"_s), false, mode},
        {"both the mode and the power box invalid", true,
         with(with(valid, &FormValues::mode, u"ssb"_s), &FormValues::power, u"low"_s), false, mode},
        {"power with a trailing blank", true, with(valid, &FormValues::power, u"LOW "_s), false,
         power},
        {"operator with a leading blank", true,
         with(valid, &FormValues::operatorCategory, u" SINGLE-OP"_s), false, operatorCategory},
        {"transmitter in lower case", true, with(valid, &FormValues::transmitterCategory, u"one"_s),
         false, transmitterCategory},
        {"band tested after transmitter", true,
         with(with(valid, &FormValues::transmitterCategory, u"THREE"_s), &FormValues::band, u""_s),
         false, transmitterCategory},
        {"single-op, band empty", true, with(valid, &FormValues::band, u""_s), false, band},
        {"single-op, band in lower case", true, with(valid, &FormValues::band, u"1.2g"_s), false,
         band},
        {"multi-op, band empty", true, with(multiOp, &FormValues::band, u""_s), false, {}},
        {"multi-op, band anything", true, with(multiOp, &FormValues::band, u"70CM"_s), false, {}},
        {"choice box tested before the entries", true,
         with(with(valid, &FormValues::band, u""_s), &FormValues::club, u"A\nB"_s), false, band},
        {"entries tested before already saved", true,
         with(valid, &FormValues::operators, u"VK1ABC\tVK1XYZ"_s), true,
         u"please remove the line break or control character from operator call signs box"_s},
        {"club tested before grid locator", true,
         with(with(valid, &FormValues::club, u"A\rB"_s), &FormValues::gridLocator, u"QF\n"_s),
         false, u"please remove the line break or control character from club box"_s},
        {"already saved", true, valid, true, u"already saved please load new file"_s},
        {"already saved, mode no longer valid", true, with(valid, &FormValues::mode, u"Cw"_s), true,
         mode},
        {"everything acceptable", true, valid, false, {}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.loaded << c.form << c.saved << c.refusal;
}

// Calls checkSave alone and checks, beside its answer, that it changes neither the log nor the
// saved flag.
void TestCommands::saveRefusals()
{
    QFETCH(bool, loaded);
    QFETCH(FormValues, form);
    QFETCH(bool, saved);
    QFETCH(QString, refusal);
    RunState run;
    if (loaded)
        run.loadedFile = u"VK1ABC_A1.txt"_s;
    run.saved = saved;
    // One known line, so that the dump at the end would show a log that was emptied or added to.
    run.doc.startLine = u"START-OF-LOG: 3.0"_s;
    // Set in each row because the two answers treat it differently: a refusal clears it, while an
    // acceptance keeps it for the Save that follows, which may need to put it back.
    run.statusBeforeFailedSave = u"FILE LOADED"_s;

    const std::optional<CommandOutcome> refused = checkSave(run, form);

    QCOMPARE(refused.has_value(), !refusal.isEmpty());
    if (refused) {
        QCOMPARE(refused->status, std::optional<QString>(refusal));
        QCOMPARE(refused->messages, QStringList());
        // A refusal travels in the status alone and does not count as a failure.
        QCOMPARE(refused->failure, std::optional<QString>());
        // The refusal is the latest word on the status line.
        QVERIFY(!run.statusBeforeFailedSave);
    } else {
        QCOMPARE(run.statusBeforeFailedSave, std::optional<QString>(u"FILE LOADED"_s));
    }
    QCOMPARE(run.saved, saved);
    QCOMPARE(dump(run.doc), QStringList{u"startLine [START-OF-LOG: 3.0]"_s});
}

// Crosses the three entries with twenty kinds of text, giving 60 rows, so each entry is held to
// the same rule.
void TestCommands::entriesOnOneLine_data()
{
    QTest::addColumn<int>("entry"); // in freeTextEntries
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty: the save dialog may open

    const struct Kind
    {
        const char *name;
        QString text;
        bool refused;
    } kinds[] = {
        {"line feed", u"CAPITAL RADIO CLUB\nCATEGORY-OPERATOR: MULTI-OP"_s, true},
        {"carriage return", u"A\rB"_s, true},
        {"CR LF", u"A\r\nQSO: 1296 PH"_s, true},
        {"tab", u"A\tB"_s, true},
        {"vertical tab", u"A\vB"_s, true},
        {"form feed", u"A\fB"_s, true},
        {"NUL", QString(QChar(0)) + u"A"_s, true},
        {"escape", u"A\x1b[31mB"_s, true},
        {"file separator", u"A\x1c"_s, true},
        {"unit separator at the end", u"A\x1f"_s, true},
        {"DEL", u"A\x7f"_s, true},
        {"next line (C1)", u"A\u0085B"_s, true},
        {"first C1 control", u"A\u0080"_s, true},
        {"last C1 control", u"A\u009f"_s, true},
        {"line separator", u"A\u2028B"_s, true},
        {"paragraph separator", u"A\u2029B"_s, true},
        {"blanks around", u"  A B  "_s, false},
        {"no-break space", u"A\u00a0B"_s, false},
        {"letters beyond Latin-1", u"\u0141\u00f3d\u017a"_s, false},
        {"character outside the BMP", u"A\U0001F4E1"_s, false},
    };
    for (int e = 0; e < int(std::size(freeTextEntries)); ++e) {
        for (const Kind &k : kinds) {
            const QString refusal =
                k.refused ? u"please remove the line break or control character from %1 box"_s.arg(
                                QLatin1StringView(freeTextEntries[e].box))
                          : QString();
            // Joins both names, as in "grid locator, tab", so that a failing row tells which entry
            // and which character it was.
            QTest::addRow("%s, %s", freeTextEntries[e].box, k.name) << e << k.text << refusal;
        }
    }
}

void TestCommands::entriesOnOneLine()
{
    QFETCH(int, entry);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    RunState run;
    run.loadedFile = u"VK1ABC_A1.txt"_s;
    // The rest of sampleForm is acceptable, as the rows without a refusal show, so a refusal here
    // can come only from the text put in.
    const std::optional<CommandOutcome> refused =
        checkSave(run, with(sampleForm, freeTextEntries[entry].field, text));
    QCOMPARE(refused ? refused->status : std::optional<QString>(),
             refusal.isEmpty() ? std::optional<QString>() : std::optional<QString>(refusal));
}

void TestCommands::saveOutcomes_data()
{
    QTest::addColumn<QByteArray>("exported");
    QTest::addColumn<QString>("name"); // empty: the dialog was cancelled
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QString>("failure"); // how it begins, %1 the output path; empty: none
    QTest::addColumn<bool>("written");

    QByteArray noBand = sampleExport;
    // If sampleExport no longer held exactly this line, nothing would be removed and the row that
    // expects the missing band would fail.
    noBand.replace("CATEGORY-BAND: ALL\n", "");
    const struct Case
    {
        const char *name;
        QByteArray exported;
        QString name_;
        QStringList reports;
        QString failure;
        bool written;
    } cases[] = {
        {"saved: the eight entries, then where",
         sampleExport,
         u"VK1ABC"_s,
         sampleFormMessages,
         {},
         true},
        {"dialog cancelled: nothing happens", sampleExport, u""_s, {}, {}, false},
        {"completion stops: its entries, then why", noBand, u"VK1ABC"_s, sampleFormMessages,
         u"SAVE FAILED: the export has no CATEGORY-BAND line"_s, false},
        {"folder missing: the entries, then the path and why", sampleExport,
         u"no-such-folder/VK1ABC"_s, sampleFormMessages, u"SAVE FAILED: %1: "_s, false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.exported << c.name_ << c.reports << c.failure << c.written;
}

// Loads an export from a fresh folder, saves it once, then checks the outcome, the flag, the log
// in memory and the files in the folder.
void TestCommands::saveOutcomes()
{
    QFETCH(QByteArray, exported);
    QFETCH(QString, name);
    QFETCH(QStringList, reports);
    QFETCH(QString, failure);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"VK1ABC_A1.txt"_s);
    writeFile(in, exported);
    RunState run;
    QCOMPARE(load(run, in).outcome.status, std::optional<QString>(u"FILE LOADED"_s));
    // Compared again after every outcome, the successful one included: the values completed for
    // the output must not end up in the loaded log.
    const QStringList loaded = dump(run.doc);
    const QString out = name.isEmpty() ? QString() : dir.filePath(name);

    const Seen seen = save(run, sampleForm, out);

    QCOMPARE(seen.reports, reports);
    if (failure.isEmpty()) {
        // Success leaves the status empty and tells the place in the messages. A cancelled dialog
        // gives neither, so written tells the two apart.
        QCOMPARE(seen.outcome.status, std::optional<QString>());
        QCOMPARE(seen.outcome.failure, std::optional<QString>());
        QCOMPARE(seen.outcome.messages,
                 written ? QStringList{u"DATA SAVED TO: "_s + out} : QStringList());
    } else {
        // Only the reason for the missing folder contains %1; the header's reason passes through
        // unchanged.
        const QString reason = failure.replace(u"%1"_s, out);
        QVERIFY2(seen.outcome.status && seen.outcome.status->startsWith(reason),
                 qPrintable(seen.outcome.status.value_or(u"no status"_s)));
        QCOMPARE(seen.outcome.failure, seen.outcome.status);
        // The status line may cut the reason; the message list holds it whole.
        QCOMPARE(seen.outcome.messages, QStringList{*seen.outcome.status});
    }
    QCOMPARE(run.saved, written);
    // A Save that stops leaves the loaded log as read, to be tried again.
    QCOMPARE(dump(run.doc), loaded);
    // mid(1) drops the output's name and leaves the export alone, so a failed or cancelled Save
    // must leave no file behind, not even a partial one.
    const QStringList files = {u"VK1ABC"_s, u"VK1ABC_A1.txt"_s};
    QCOMPARE(entriesOf(dir.path()), written ? files : files.mid(1));
}

void TestCommands::statusAfterFailedSaves_data()
{
    // Each step, from a Load that said FILE LOADED: F a Save whose write fails,
    // R a Save refused for its mode, L a new Load, S a Save that succeeds.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("status"); // the status line after the last step
    const struct Case
    {
        const char *name;
        const char *steps;
        const char *status;
    } cases[] = {
        {"a success leaves the status line alone", "S", "FILE LOADED"},
        {"a success after a failure puts back what the line said before it", "FS", "FILE LOADED"},
        {"after two failures, what it said before the first", "FFS", "FILE LOADED"},
        {"a refusal after a failure stays", "FRS", "please fill in mode box with acceptable value"},
        {"a Load after a failure is the latest word", "RFLS", "FILE LOADED"},
        {"a failure after a refusal is put back to the refusal", "RFS",
         "please fill in mode box with acceptable value"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.steps) << QString::fromLatin1(c.status);
}

// Plays each letter as a command and tracks the line as a window would. In "FFS" the first F
// stores FILE LOADED, the second is given the first one's SAVE FAILED text but must not store it,
// and S brings back FILE LOADED. In "FRS" the refusal clears the stored text, so S has nothing to
// bring back and the refusal stays.
void TestCommands::statusAfterFailedSaves()
{
    QFETCH(QString, steps);
    QFETCH(QString, status);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"VK1ABC_A1.txt"_s);
    writeFile(in, sampleExport);
    RunState run;
    // The status line as the window shows it: each outcome's status, when it has one.
    QString shown;
    // An outcome with neither value leaves the line as it was. restoredStatus is applied last, so
    // it would win over a status in the same outcome.
    const auto show = [&shown](const Seen &seen) {
        if (seen.outcome.status)
            shown = *seen.outcome.status;
        if (seen.outcome.restoredStatus)
            shown = *seen.outcome.restoredStatus;
    };
    show(load(run, in));
    for (const QChar step : steps) {
        // The missing folder makes the write fail. shown is passed as it stands before the
        // command, which is the text that a first failure has to remember.
        if (step == u'F')
            show(save(run, sampleForm, dir.filePath(u"no-such-folder/VK1ABC"_s), shown));
        else if (step == u'R')
            show(save(run, with(sampleForm, &FormValues::mode, u"ssb"_s), {}, shown));
        else if (step == u'L')
            show(load(run, in));
        else
            show(save(run, sampleForm, dir.filePath(u"VK1ABC"_s), shown));
    }
    // Each row ends in S, so the last Save must have gone through, whatever failed before it.
    QVERIFY(run.saved);
    QCOMPARE(shown, status);
}

// Starts a QCoreApplication only, so the tests run without a display and nothing here may create a
// widget.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
