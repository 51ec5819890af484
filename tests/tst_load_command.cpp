// The Load command, headless: its outcomes on the status line and message list,
// the real open dialog, and what a Load leaves of the form and the log.
#include "load_command.h"
#include "window_fixture.h"

#include <QApplication>
#include <QFileDialog>

using namespace Qt::Literals::StringLiterals;

class TestLoadCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void loadOutcomes();
    void loadEmptiesDocumentFirst();
    void realOpenDialog();
    void fieldsKeepTextsAcrossLoads();
    void busyCursorWhileReading();
};

void TestLoadCommand::loadOutcomes()
{
    WindowFixture f;
    const QString good = f.exportFile(smallExport);
    const QString bad = f.exportFile("START-OF-LOG: 3.0\nNO COLON\n", u"bad.txt"_s);

    f.load(u""_s);
    QCOMPARE(f.status(), u"NO FILE LOADED"_s);
    QCOMPARE(f.w.loadedFile, std::optional<QString>(u""_s));
    QCOMPARE(f.messages(), QStringList());

    f.w.saved = true;
    f.load(good);
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(f.w.loadedFile, std::optional<QString>(good));
    QVERIFY(!f.w.saved);
    QCOMPARE(f.w.doc.sol, u"START-OF-LOG: 3.0"_s);
    const QStringList goodMessages = {u"Read 8 lines from "_s + good, u"Read 3 QSO lines."_s};
    QCOMPARE(f.messages(), goodMessages);

    f.w.saved = true;
    f.load(bad);
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    QVERIFY(!f.w.loadedFile.has_value());
    QVERIFY(f.w.saved);
    QCOMPARE(f.w.doc.sol, u"START-OF-LOG: 3.0"_s);
    QCOMPARE(f.messages(), goodMessages + QStringList{u"Read 2 lines from "_s + bad});

    f.load(f.dir.filePath(u"missing.txt"_s));
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    QCOMPARE(f.messages().size(), 3);

    f.load(good);
    f.load(good);
    QCOMPARE(f.messages().mid(3), goodMessages + goodMessages);
    QCOMPARE(f.dialogsShown, QStringList(6, u"Please select a file:"_s));
}

void TestLoadCommand::loadEmptiesDocumentFirst()
{
    WindowFixture f;
    f.load(f.exportFile(smallExport));
    QVERIFY(!f.w.doc.cb.isEmpty());
    f.w.askOpenFile = [&f](QWidget *, const QString &, const QString &, const QString &) {
        // The previous log is gone by the time the dialog opens.
        return dump(f.w.doc).isEmpty() ? u""_s : u"document not emptied"_s;
    };
    QTest::mouseClick(f.w.load, Qt::LeftButton);
    QCOMPARE(f.status(), u"NO FILE LOADED"_s);
    QVERIFY(dump(f.w.doc).isEmpty());

    f.load(f.exportFile("START-OF-LOG: 3.0\nQSO: 1\n", u"plain.txt"_s));
    QCOMPARE(f.w.doc.cb, QString());
    QCOMPARE(f.w.doc.eol, QString());
    QCOMPARE(f.w.doc.hdr.size(), 0);
}

void TestLoadCommand::realOpenDialog()
{
    ConverterWindow w;
    buildWindow(w);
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
    WindowFixture::type(f.w.cbxPower, u"low "_s);
    const auto texts = [&f] {
        return QStringList{
            f.w.eClub->text(),           f.w.cbxAssist->currentText(), f.w.cbxMode->currentText(),
            f.w.cbxPower->currentText(), f.w.cbxBand->currentText(),   f.w.eGL->text(),
            f.w.cbxCatOp->currentText(), f.w.cbxTrans->currentText(),  f.w.eOp->text()};
    };
    const QStringList before = texts();
    QCOMPARE(before[3], u"low "_s);
    f.load(f.exportFile(smallExport));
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
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    f.load(f.exportFile(smallExport));
    QCOMPARE(f.cursorAtReports, (QList<int>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(TestLoadCommand)
#include "tst_load_command.moc"
