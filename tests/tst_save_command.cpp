// The Save button, headless: the form's texts as typed refused before the save
// dialog, the real save dialog, the Load/Save state through the buttons, whole
// conversions byte for byte, and saves that fail and are tried again.
#include "load_command.h"
#include "save_command.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

using namespace Qt::Literals::StringLiterals;

// Drives the window's Load and Save buttons and checks what a user would see: the status line, the
// message list, the dialogs shown and the files written. Most cases build a WindowFixture, load an
// export, fill the form and save to a path that stands in for the dialog's answer, where an empty
// path means cancelled. The window's run carries the state between clicks: the loaded document and
// the saved flag, which a good load clears and a good save sets. FormValues is declared as a
// metatype so that whole forms can travel in the data columns.
Q_DECLARE_METATYPE(FormValues)

namespace {

// Serves both as the title expected of the real dialog and as the entry looked for in
// dialogsShown, so a changed title fails the tests that count dialogs as well.
const QString saveTitle = u"Please select a file name for saving:"_s;

// Expected files are kept with bare LF line ends, and each LF is replaced by newline before the
// comparison. A fixture stored with CR LF would keep its CR in front of the replacement and no
// longer match.
QByteArray expectedFile(const QString &name)
{
    QByteArray bytes = readBytes(QStringLiteral(TEST_DATA_DIR "/") + name);
    return bytes.replace("\n", newline);
}

} // namespace

// Qt Test runs the private slots in the order declared. Each test builds its own window and
// temporary directory, so none depends on an earlier one; realSaveDialog, which sets an
// application-wide attribute, comes last.
class TestSaveCommand : public QObject
{
    Q_OBJECT

private slots:
    void refusalBeforeDialog_data();
    void refusalBeforeDialog();
    void pastedControlRefused_data();
    void pastedControlRefused();
    void loadSaveSequence();
    void cancelledDialogThenSave();
    void wholeConversion_data();
    void wholeConversion();
    void completionStopsThenRetry();
    void writeFailsThenRetry();
    void writeFailsThenRefusalThenSave();
    void realSaveDialog();
};

// The refused rows differ from a form that saves in one respect each. Values are matched with
// their case, so ssb fails where SSB passes, and the band is only demanded of SINGLE-OP: 70CM with
// MULTI-OP gets as far as the dialog.
void TestSaveCommand::refusalBeforeDialog_data()
{
    QTest::addColumn<FormValues>("form");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("refusal"); // empty: the save dialog opens

    const FormValues multiOp = with(sampleForm, &FormValues::operatorCategory, u"MULTI-OP"_s);
    const struct Case
    {
        const char *name;
        FormValues form;
        bool saved;
        QString refusal;
    } cases[] = {
        {"mode typed ssb", with(sampleForm, &FormValues::mode, u"ssb"_s), false,
         u"please fill in mode box with acceptable value"_s},
        {"band typed in lower case, single-op", with(sampleForm, &FormValues::band, u"1.2g"_s),
         false, u"please fill in band box with acceptable value if SINGLE-OP"_s},
        {"already saved", sampleForm, true, u"already saved please load new file"_s},
        {"multi-op, band anything", with(multiOp, &FormValues::band, u"70CM"_s), false, {}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.form << c.saved << c.refusal;
}

// Every row must leave the log, the message list, the saved flag and the directory as they were,
// whether the save was refused or the dialog cancelled. The rows differ only in the status line
// and in whether the save dialog appeared.
void TestSaveCommand::refusalBeforeDialog()
{
    QFETCH(FormValues, form);
    QFETCH(bool, saved);
    QFETCH(QString, refusal);
    WindowFixture f;
    f.load(f.exportFile(sampleExport));
    f.fillForm(form);
    // Set by hand after the load, because loading clears the flag; set any earlier, the "already
    // saved" row would not reach its refusal.
    f.w.run.saved = saved;
    const QString statusBefore = f.status();
    const QStringList messagesBefore = f.messages();
    const QStringList dialogsBefore = f.dialogsShown;
    const QStringList dump0 = dump(f.w.run.doc);

    f.save(u""_s); // a dialog that opens is cancelled

    QCOMPARE(f.status(), refusal.isEmpty() ? statusBefore : refusal);
    // Only dialogs shown since the snapshot count, so those of the load do not matter. An empty
    // refusal expects exactly one save dialog, any other expects none.
    QCOMPARE(f.dialogsShown.mid(dialogsBefore.size()),
             refusal.isEmpty() ? QStringList{saveTitle} : QStringList());
    QCOMPARE(f.messages(), messagesBefore);
    QCOMPARE(f.w.run.saved, saved);
    QCOMPARE(dump(f.w.run.doc), dump0);
    // The export written by exportFile is the sole entry allowed, so a partial or temporary output
    // left behind would fail here.
    QCOMPARE(entriesOf(f.dir.path()), QStringList{u"VK1ABC_A1.txt"_s});
}

// The three rows cover different kinds of character: a line feed, a line separator beyond ASCII,
// and a tab, which ends no line but is still refused. The first value, written out as it is, would
// put a second header line into the file and contradict the form's operator category.
void TestSaveCommand::pastedControlRefused_data()
{
    QTest::addColumn<int>("entry"); // club, grid locator, operators
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("box");
    QTest::newRow("club with a forged header line")
        << 0 << u"CAPITAL RADIO CLUB\nCATEGORY-OPERATOR: MULTI-OP"_s << u"club"_s;
    QTest::newRow("grid locator with a line separator")
        << 1 << u"QF44\u2028NR"_s << u"grid locator"_s;
    QTest::newRow("operators with a tab") << 2 << u"VK1ABC\tVK1XYZ"_s << u"operator call signs"_s;
}

// The column entry is an index into the entries array below, so the order there must stay club,
// grid locator, operators.
void TestSaveCommand::pastedControlRefused()
{
    QFETCH(int, entry);
    QFETCH(QString, pasted);
    QFETCH(QString, box);
    WindowFixture f;
    f.load(f.exportFile(sampleExport));
    f.fillForm();
    QLineEdit *const entries[] = {f.w.clubEntry, f.w.gridLocatorEntry, f.w.operatorsEntry};
    // As a paste leaves it: the entry keeps what it was given.
    entries[entry]->setText(pasted);
    // Checks the premise: if the line edit dropped or replaced the character, the refusal below
    // would be tested with harmless text.
    QCOMPARE(entries[entry]->text(), pasted);
    const QStringList messagesBefore = f.messages();

    // A usable path is supplied, so a missing output file can only come from the refusal and not
    // from a cancelled dialog.
    f.save(f.dir.filePath(u"VK1ABC"_s));

    QCOMPARE(f.status(),
             u"please remove the line break or control character from "_s + box + u" box"_s);
    QCOMPARE(f.dialogsShown.count(saveTitle), 0);
    QCOMPARE(f.messages(), messagesBefore);
    QCOMPARE(entriesOf(f.dir.path()), QStringList{u"VK1ABC_A1.txt"_s});
}

// Walks one window through saves after a good load, a repeated save, a cancelled load and a failed
// load. The form is filled once and must survive all the loads.
void TestSaveCommand::loadSaveSequence()
{
    WindowFixture f;
    const QString in = f.exportFile(sampleExport);
    const QString out = f.dir.filePath(u"VK1ABC"_s);
    f.fillForm();

    f.load(in);
    f.save(out);
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
    const qsizetype afterFirst = f.messages().size();
    // Two messages from the load (lines read, QSO lines read), eight from completing the header
    // and one for the saved file, 11 in all. The refused save that follows must add none.
    QCOMPARE(afterFirst, 2 + 8 + 1);

    f.save(out);
    QCOMPARE(f.status(), u"already saved please load new file"_s);
    QCOMPARE(f.messages().size(), afterFirst);

    // An empty path is a cancelled open dialog. It drops the earlier input, so the next save asks
    // for a file instead of saying that the log is already saved.
    f.load(u""_s);
    f.save(out);
    QCOMPARE(f.status(), u"please select an input file"_s);

    f.load(in);
    QVERIFY(!f.w.run.saved);
    f.save(out);
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.status(), u"FILE LOADED"_s);

    f.load(f.exportFile("START-OF-LOG: 3.0\nNO COLON\n", u"bad.txt"_s));
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    // A failed load leaves the flag set from the previous save, yet the next refusal is about the
    // missing input. The input must therefore be checked before the flag.
    QVERIFY(f.w.run.saved);
    f.save(out);
    QCOMPARE(f.status(), u"please select an input file"_s);

    f.load(in);
    QVERIFY(!f.w.run.saved);
    f.save(out);
    QVERIFY(f.w.run.saved);
    // Messages pile up over the whole sequence: three good saves give three reports. The equal
    // count of save dialogs shows that the three refused saves opened none.
    QCOMPARE(f.messages().filter(u"DATA SAVED TO: "_s).size(), 3);
    QCOMPARE(f.dialogsShown.count(saveTitle), 3);
}

// Cancelling must come before any work on the header. Had the completion already run, its messages
// would show after the first save, or appear twice after the second.
void TestSaveCommand::cancelledDialogThenSave()
{
    WindowFixture f;
    f.fillForm();
    f.load(f.exportFile(sampleExport));
    const QStringList loadedMessages = f.messages();
    f.save(u""_s);
    QCOMPARE(f.messages(), loadedMessages);
    QVERIFY(!f.w.run.saved);
    QCOMPARE(entriesOf(f.dir.path()), QStringList{u"VK1ABC_A1.txt"_s});

    const QString out = f.dir.filePath(u"VK1ABC"_s);
    f.save(out);
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.messages(),
             loadedMessages + sampleFormMessages + QStringList{u"DATA SAVED TO: "_s + out});
}

// All rows report eight form values, but only the first adds a CATEGORY-BAND message; the third is
// SINGLE-OP too, yet its band 432 is not reported because its export has band ALL. The empty club
// in the second row is still reported, so that message ends in a space after the colon.
void TestSaveCommand::wholeConversion_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<FormValues>("form");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("qsoCount");
    QTest::addColumn<QStringList>("completionMessages");
    const struct Case
    {
        const char *name;
        const char *fixture;
        FormValues form;
        int lines;
        int qsoCount;
        QStringList completionMessages;
    } cases[] = {
        {"single-op, band ONE, CR LF export", "single-op", sampleForm, 24, 5,
         sampleFormMessages + QStringList{u"Added to header: CATEGORY-BAND Value: 1.2G"_s}},
        {"multi-op, band FOUR, lower-case export without end line",
         "multi-op",
         {.club = u""_s,
          .assisted = u"ASSISTED"_s,
          .mode = u"MIXED"_s,
          .power = u"HIGH"_s,
          .band = u""_s,
          .gridLocator = u"QF56od"_s,
          .operatorCategory = u"MULTI-OP"_s,
          .transmitterCategory = u"TWO"_s,
          .operators = u"vk2xyz vk2abc"_s},
         17,
         5,
         {u"Added to header: CLUB Value: "_s, u"Added to header: CATEGORY-MODE Value: MIXED"_s,
          u"Added to header: CATEGORY-POWER Value: HIGH"_s,
          u"Added to header: CATEGORY-ASSISTED Value: ASSISTED"_s,
          u"Added to header: GRID-LOCATOR Value: QF56od"_s,
          u"Added to header: OPERATORS Value: vk2xyz vk2abc"_s,
          u"Added to header: CATEGORY-OPERATOR Value: MULTI-OP"_s,
          u"Added to header: CATEGORY-TRANSMITTER Value: TWO"_s}},
        {"single-op, band ALL, text beyond ASCII",
         "non-ascii",
         {.club = u"M\u00fcnchner Funkfreunde"_s,
          .assisted = u"ASSISTED"_s,
          .mode = u"CW"_s,
          .power = u"QRP"_s,
          .band = u"432"_s,
          .gridLocator = u"jn58td"_s,
          .operatorCategory = u"SINGLE-OP"_s,
          .transmitterCategory = u"ONE"_s,
          .operators = u"dl1abc"_s},
         13,
         2,
         {u"Added to header: CLUB Value: M\u00fcnchner Funkfreunde"_s,
          u"Added to header: CATEGORY-MODE Value: CW"_s,
          u"Added to header: CATEGORY-POWER Value: QRP"_s,
          u"Added to header: CATEGORY-ASSISTED Value: ASSISTED"_s,
          u"Added to header: GRID-LOCATOR Value: jn58td"_s,
          u"Added to header: OPERATORS Value: dl1abc"_s,
          u"Added to header: CATEGORY-OPERATOR Value: SINGLE-OP"_s,
          u"Added to header: CATEGORY-TRANSMITTER Value: ONE"_s}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.fixture) << c.form << c.lines << c.qsoCount
                              << c.completionMessages;
}

void TestSaveCommand::wholeConversion()
{
    QFETCH(QString, fixture);
    QFETCH(FormValues, form);
    QFETCH(int, lines);
    QFETCH(int, qsoCount);
    QFETCH(QStringList, completionMessages);
    WindowFixture f;
    QString in = QStringLiteral(TEST_DATA_DIR "/") + fixture + u".log"_s;
    const QString out = f.dir.filePath(u"VK1ABC"_s);
    // The fixtures are UTF-8 while the converter works in the system encoding, so the expected
    // bytes are converted first. An empty result fails the test at the check below.
    const std::optional<QByteArray> expected =
        inSystemEncoding(expectedFile(fixture + u".expected"_s));
    QVERIFY(expected);
    // Under another system encoding the input is converted as well and written to the fixture's
    // directory. The variable then names that copy, which is the path the "Read ... lines" message
    // must show.
    if (!systemEncodingIsUtf8())
        in = f.exportFile(*inSystemEncoding(readBytes(in)), fixture + u".log"_s);

    f.load(in);
    f.fillForm(form);
    f.save(out);

    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(readBytes(out), *expected);
    QCOMPARE(f.messages(), QStringList{u"Read %1 lines from %2"_s.arg(lines).arg(in)} +
                               QStringList{u"Read %1 QSO lines."_s.arg(qsoCount)} +
                               completionMessages + QStringList{u"DATA SAVED TO: "_s + out});
    QVERIFY(f.w.run.saved);
}

// Both attempts go through the dialog and report the eight form values before they stop, so the
// failure comes in the middle of the completion, not ahead of it.
void TestSaveCommand::completionStopsThenRetry()
{
    // Without a CATEGORY-BAND line the header cannot be completed; the loaded
    // log stays as read, so a second attempt stops for the same reason rather
    // than at an address that the first attempt had already split.
    WindowFixture f;
    f.fillForm();
    QByteArray noBand = sampleExport;
    // The bytes must match the sample's line exactly, LF included; if nothing were removed, the
    // save would succeed and the status check would fail.
    noBand.replace("CATEGORY-BAND: ALL\n", "");
    f.load(f.exportFile(noBand));
    const LogDocument loaded = f.w.run.doc;
    const QString out = f.dir.filePath(u"VK1ABC"_s);

    for (int attempt = 1; attempt <= 2; ++attempt) {
        f.save(out);
        QCOMPARE(f.status(), u"SAVE FAILED: the export has no CATEGORY-BAND line"_s);
        // The stop must also take down the busy cursor, which would otherwise stay over the whole
        // application.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(!f.w.run.saved);
        QCOMPARE(dump(f.w.run.doc), dump(loaded));
        QCOMPARE(entriesOf(f.dir.path()), QStringList{u"VK1ABC_A1.txt"_s});
        // Two load messages, then nine for each attempt: eight form values and the failure. That
        // makes 11 after the first and 20 after the second, whose own messages start at index 11.
        QCOMPARE(f.messages().size(), 2 + attempt * 9);
        QCOMPARE(f.messages().mid(2 + (attempt - 1) * 9),
                 sampleFormMessages + QStringList{f.status()});
    }

    // A log with what the completion needs, loaded afresh, then saves.
    f.load(f.exportFile(sampleExport));
    f.save(out);
    QVERIFY(f.w.run.saved);
    QVERIFY(readBytes(out).contains("ADDRESS-COUNTRY:AUSTRALIA"));
}

// The completion succeeds here and the write fails, so the loaded log must again be as read;
// otherwise the retry would complete a header that is already completed and give other bytes.
void TestSaveCommand::writeFailsThenRetry()
{
    WindowFixture f;
    f.fillForm();
    const QString in = QStringLiteral(TEST_DATA_DIR "/single-op.log");
    f.load(in);
    const LogDocument loaded = f.w.run.doc;
    // The parent folder does not exist, so the file cannot be created there.
    const QString badPath = f.dir.filePath(u"no-such-folder/VK1ABC"_s);

    // Watching starts after the load, so that only the save's reports are recorded: nine under the
    // wait cursor (eight form values and the band), then the failure, with -1 for no override
    // cursor.
    f.watchCursorAtReports();
    f.save(badPath);
    QVERIFY2(f.status().startsWith(u"SAVE FAILED: "_s + badPath + u": "_s), qPrintable(f.status()));
    const QString failure = f.status();
    // The failure itself is reported once the busy cursor is gone.
    QCOMPARE(f.cursorAtReports, QList<int>(9, Qt::WaitCursor) + QList<int>{-1});
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(!f.w.run.saved);
    QCOMPARE(dump(f.w.run.doc), dump(loaded));
    QCOMPARE(f.messages().filter(u"DATA SAVED TO: "_s), QStringList());
    QVERIFY(!QFileInfo::exists(badPath));
    QVERIFY(f.w.root->isEnabled());

    const QString out = f.dir.filePath(u"VK1ABC"_s);
    // The target already exists with other content, so the save must replace it whole rather than
    // append or leave a remainder.
    writeFile(out, "an older conversion\n");
    f.save(out);
    QVERIFY(f.w.run.saved);
    // The failure is over: the status line says again what it said before it.
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(readBytes(out), expectedFile(u"single-op.expected"_s));
    const QStringList completion =
        sampleFormMessages + QStringList{u"Added to header: CATEGORY-BAND Value: 1.2G"_s};
    // After the two load messages the list holds both attempts in full: nine completion messages
    // and the failure, then the same nine again and the saved path.
    QCOMPARE(f.messages().mid(2), completion + QStringList{failure} + completion +
                                      QStringList{u"DATA SAVED TO: "_s + out});
}

// The counterpart of writeFailsThenRetry, where a success brings back the status from before the
// failure. Here a refusal has replaced the failure in between, so there is nothing to bring back.
void TestSaveCommand::writeFailsThenRefusalThenSave()
{
    // The refusal is the latest word, and a success keeps it, as after any refusal.
    WindowFixture f;
    f.fillForm();
    f.load(QStringLiteral(TEST_DATA_DIR "/single-op.log"));
    f.save(f.dir.filePath(u"no-such-folder/VK1ABC"_s));
    QVERIFY(f.status().startsWith(u"SAVE FAILED: "_s));
    // Typed in lower case to provoke the refusal, then in capitals below so that the same form
    // passes.
    WindowFixture::type(f.w.modeChoice, u"ssb"_s);
    f.save(f.dir.filePath(u"VK1ABC"_s));
    const QString refused = u"please fill in mode box with acceptable value"_s;
    QCOMPARE(f.status(), refused);
    WindowFixture::type(f.w.modeChoice, u"SSB"_s);
    f.save(f.dir.filePath(u"VK1ABC"_s));
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.status(), refused);
}

// Builds the window without the fixture and replaces only the open dialog, so the Save button
// reaches the real QFileDialog.
void TestSaveCommand::realSaveDialog()
{
    // Qt's own dialog is needed, since a native one could not be driven through the QFileDialog
    // object. The attribute must be set before the dialog is created.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    ConverterWindow w;
    buildWindow(w, {loadFile, saveFile});
    QTemporaryDir dir;
    const QString in = dir.filePath(u"VK1ABC_A1.txt"_s);
    writeFile(in, sampleExport);
    w.askOpenFile = [&in](QWidget *, const QString &, const QString &, const QString &) {
        return in;
    };
    QTest::mouseClick(w.loadButton, Qt::LeftButton);
    // The band stays untouched, which is accepted only because the operator category is MULTI-OP.
    for (const auto &[box, text] : {std::pair{w.assistedChoice, u"ASSISTED"_s},
                                    {w.modeChoice, u"CW"_s},
                                    {w.powerChoice, u"QRP"_s},
                                    {w.operatorCategoryChoice, u"MULTI-OP"_s},
                                    {w.transmitterCategoryChoice, u"ONE"_s}})
        WindowFixture::type(box, text);

    // Handed to withRealFileDialog together with the click, because the dialog has to be answered
    // while it is open. The cast is needed to call accept, which is protected in QFileDialog but
    // public in QDialog; being virtual, it still runs the file dialog's version.
    const auto answer = [&](QFileDialog *dialog) {
        verifyFileDialog(dialog, saveTitle, dir.path(), w.root.get());
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // A name typed without an extension is saved as typed, whatever the filter.
        dialog->selectNameFilter(u"log files (*.log)"_s);
        dialog->selectFile(u"VK1ABC"_s);
        static_cast<QDialog *>(dialog)->accept(); // as the Save button does
    };
    QVERIFY(withRealFileDialog(dir.path(), answer,
                               [&w] { QTest::mouseClick(w.saveButton, Qt::LeftButton); }));
    QVERIFY(w.run.saved);
    QVERIFY(QFileInfo::exists(dir.filePath(u"VK1ABC"_s)));
    // With the *.log filter selected, a default suffix would have produced this name instead.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"VK1ABC.log"_s)));
    const QString saved = w.messageList->item(w.messageList->count() - 1)->text();
    QVERIFY2(saved.startsWith(u"DATA SAVED TO: "_s) && saved.endsWith(u"/VK1ABC"_s),
             qPrintable(saved));
}

QTEST_MAIN(TestSaveCommand)
#include "tst_save_command.moc"
