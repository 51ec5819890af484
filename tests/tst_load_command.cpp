// The Load button, headless: the log emptied before the open dialog, the real
// open dialog, the busy cursor while reading, and the form left as typed.
#include "load_command.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFileDialog>

using namespace Qt::Literals::StringLiterals;

// Runs the load command against a converter window without a user. Most tests drive it through
// WindowFixture, which supplies the files to load, and then compare the document, the status text
// or the form's fields. The open dialog test builds its own window instead, so that loadFile
// brings up a real QFileDialog. Each test makes its own window, so they share only the
// application-wide dialog setting.
class TestLoadCommand : public QObject
{
    Q_OBJECT

private slots:
    // A native dialog is drawn by the platform, out of reach of a test that inspects and rejects
    // it as a widget.
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void loadEmptiesDocumentFirst();
    void realOpenDialog();
    void fieldsKeepTextsAcrossLoads();
    void busyCursorWhileReading();
};

void TestLoadCommand::loadEmptiesDocumentFirst()
{
    WindowFixture f;
    f.load(f.exportFile(smallExport));
    QVERIFY(!f.w.run.doc.createdByLine.isEmpty());
    // The empty answer acts as a cancelled dialog; the other text would be taken as a chosen file.
    f.w.askOpenFile = [&f](QWidget *, const QString &, const QString &, const QString &) {
        // The previous log is gone by the time the dialog opens.
        return dump(f.w.run.doc).isEmpty() ? u""_s : u"document not emptied"_s;
    };
    QTest::mouseClick(f.w.loadButton, Qt::LeftButton);
    QCOMPARE(f.status(), u"NO FILE LOADED"_s);
    QVERIFY(dump(f.w.run.doc).isEmpty());

    // This log has no created-by or end line, so values left over from smallExport would show
    // here.
    f.load(f.exportFile("START-OF-LOG: 3.0\nQSO: 1\n", u"plain.txt"_s));
    QCOMPARE(f.w.run.doc.createdByLine, QString());
    QCOMPARE(f.w.run.doc.endLine, QString());
    QCOMPARE(f.w.run.doc.header.size(), 0);
}

void TestLoadCommand::realOpenDialog()
{
    ConverterWindow w;
    buildWindow(w, {loadFile, saveFile});
    QTemporaryDir dir;
    const auto answer = [&](QFileDialog *dialog) {
        verifyFileDialog(dialog, u"Please select a file:"_s, dir.path(), w.root.get());
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->reject();
    };
    QVERIFY(withRealFileDialog(dir.path(), answer, [&w] { loadFile(w); }));
    QCOMPARE(statusText(w), u"NO FILE LOADED"_s);
}

void TestLoadCommand::fieldsKeepTextsAcrossLoads()
{
    WindowFixture f;
    f.fillForm();
    // The trailing space shows up any trimming or matching to a list entry.
    WindowFixture::type(f.w.powerChoice, u"low "_s);
    const auto texts = [&f] {
        return QStringList{f.w.clubEntry->text(),
                           f.w.assistedChoice->currentText(),
                           f.w.modeChoice->currentText(),
                           f.w.powerChoice->currentText(),
                           f.w.bandChoice->currentText(),
                           f.w.gridLocatorEntry->text(),
                           f.w.operatorCategoryChoice->currentText(),
                           f.w.transmitterCategoryChoice->currentText(),
                           f.w.operatorsEntry->text()};
    };
    const QStringList before = texts();
    QCOMPARE(before[3], u"low "_s);
    f.load(f.exportFile(smallExport));
    // No file chosen, then a path that was never created: neither may touch the fields.
    f.load(u""_s);
    f.load(f.dir.filePath(u"missing.txt"_s));
    QCOMPARE(texts(), before);
}

void TestLoadCommand::busyCursorWhileReading()
{
    WindowFixture f;
    f.watchCursorAtReports();
    f.load(f.exportFile("START-OF-LOG: 3.0\nNO COLON\n"));
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    QCOMPARE(f.cursorAtReports, QList<int>{Qt::WaitCursor});
    // Null means that no override is left on Qt's cursor stack, so the failed load must also undo
    // its own.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    f.load(f.exportFile(smallExport));
    QCOMPARE(f.cursorAtReports, (QList<int>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestLoadCommand)
#include "tst_load_command.moc"
