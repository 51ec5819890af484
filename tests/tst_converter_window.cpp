// The converter window and its Load command, headless: the start state, the
// layout, the choice boxes' handling of typed text and the outcomes of Load.
#include "export_reader.h"
#include "load_command.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray smallExport = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nADDRESS: 1 MAIN ST\n"
                               "CREATED-BY: Logger 4.15\nQSO: 1\n\nQSO: 2\nEND-OF-LOG:\n";

QWidget *frameOf(const ConverterWindow &w)
{
    return w.eClub->parentWidget();
}

QLabel *labelWithText(const ConverterWindow &w, const QString &text)
{
    for (QLabel *label : frameOf(w)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

QRect placed(const ConverterWindow &w, const QWidget *widget)
{
    return QRect(widget->mapTo(w.root.get(), QPoint(0, 0)), widget->size());
}

} // namespace

class TestConverterWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void startState();
    void controlsInCreationOrder();
    void orderOnScreen();
    void sizesInCharacters();
    void helpText();
    void choicePositions_data();
    void choicePositions();
    void pickedValueHasItsPosition();
    void keyboardAndScreenReader();
    void messageListKeepsItsView();
    void loadOutcomes();
    void loadEmptiesDocumentFirst();
    void realOpenDialog();
    void fieldsKeepTextsAcrossLoads();
    void escapingFailureShowsExceptionBox();
    void busyCursorWhileReading();
    void everyControlHasAName();
};

void TestConverterWindow::startState()
{
    WindowFixture f;
    QCOMPARE(f.w.root->windowTitle(), u"ZEFTU PELTRO Converter"_s);
    QVERIFY(labelWithText(f.w, u"ZEFTU PELTRO Converter - Version: 1.2"_s));
    QCOMPARE(f.status(), u"WAITING TO BE FILLED IN"_s);
    QVERIFY(!f.w.loadedFile.has_value());
    QVERIFY(!f.w.saved);
    for (const QLineEdit *edit : {f.w.eClub, f.w.eGL, f.w.eOp})
        QCOMPARE(edit->text(), QString());
    const std::pair<QComboBox *, QStringList> boxes[] = {
        {f.w.cbxAssist, {u"ASSISTED"_s, u"NON-ASSISTED"_s}},
        {f.w.cbxMode, {u"CW"_s, u"DIGI"_s, u"FM"_s, u"RTTY"_s, u"SSB"_s, u"MIXED"_s}},
        {f.w.cbxPower, {u"HIGH"_s, u"LOW"_s, u"QRP"_s}},
        {f.w.cbxBand, {u"6M"_s, u"2M"_s, u"432"_s, u"1.2G"_s}},
        {f.w.cbxCatOp, {u"SINGLE-OP"_s, u"MULTI-OP"_s}},
        {f.w.cbxTrans, {u"ONE"_s, u"TWO"_s, u"LIMITED"_s, u"UNLIMITED"_s, u"SWL"_s}},
    };
    for (const auto &[box, listed] : boxes) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, listed);
        QCOMPARE(box->currentText(), QString());
        QVERIFY(box->isEditable());
    }
    QCOMPARE(f.w.cbxAssist->maxVisibleItems(), 2);
    QCOMPARE(f.w.cbxPower->maxVisibleItems(), 3);
    QCOMPARE(f.w.cbxMode->maxVisibleItems(), 6);
    QCOMPARE(f.w.msgs->count(), 0);
    const QTextDocument *help = f.w.T->document();
    QCOMPARE(help->findBlockByNumber(0).text(), QString());
    QCOMPARE(help->findBlockByNumber(1).text(), u"INSTRUCTIONS"_s);
    QVERIFY(!f.w.T->isReadOnly());
    QCOMPARE(f.w.T->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.w.msgs->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestConverterWindow::controlsInCreationOrder()
{
    WindowFixture f;
    QStringList made;
    for (const QWidget *c : frameOf(f.w)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (const auto *label = qobject_cast<const QLabel *>(c))
            made << u"label "_s + label->text();
        else if (const auto *button = qobject_cast<const QPushButton *>(c))
            made << u"button "_s + button->text();
        else
            made << QString::fromLatin1(c->metaObject()->className());
    }
    const QStringList expected = {
        u"label ZEFTU PELTRO Converter - Version: 1.2"_s,
        u"button Load"_s,
        u"label Club:"_s,
        u"QLineEdit"_s,
        u"label Assisted:"_s,
        u"QComboBox"_s,
        u"label Mode:"_s,
        u"QComboBox"_s,
        u"label Band (if band is ONE):"_s,
        u"QComboBox"_s,
        u"label Power:"_s,
        u"QComboBox"_s,
        u"label "_s,
        u"label WAITING TO BE FILLED IN"_s,
        u"label Grid Locator:"_s,
        u"QLineEdit"_s,
        u"label Category operator:"_s,
        u"QComboBox"_s,
        u"label Category transmitter:"_s,
        u"QComboBox"_s,
        u"label Operator call signs (normal callsigns only - no contest calls):"_s,
        u"QLineEdit"_s,
        u"button Save"_s,
        u"QListWidget"_s,
        u"QPlainTextEdit"_s,
        u"label Please scroll for remaining instructions"_s,
    };
    QCOMPARE(made, expected);
}

void TestConverterWindow::orderOnScreen()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    const ConverterWindow &w = f.w;
    const QWidget *column0[] = {labelWithText(w, u"ZEFTU PELTRO Converter - Version: 1.2"_s),
                                w.load,
                                labelWithText(w, u"Club:"_s),
                                labelWithText(w, u"Assisted:"_s),
                                labelWithText(w, u"Mode:"_s),
                                labelWithText(w, u"Power:"_s),
                                labelWithText(w, u"Band (if band is ONE):"_s),
                                labelWithText(w, u"Grid Locator:"_s),
                                labelWithText(w, u"Category operator:"_s),
                                labelWithText(w, u"Category transmitter:"_s),
                                labelWithText(w, u"Operator call signs (normal callsigns only - no "
                                                 "contest calls):"_s),
                                w.message,
                                w.save,
                                w.msgs};
    for (size_t i = 1; i < std::size(column0); ++i) {
        QVERIFY(column0[i]);
        QVERIFY2(placed(w, column0[i]).top() > placed(w, column0[i - 1]).bottom(),
                 qPrintable(u"row %1 is not below row %2"_s.arg(i).arg(i - 1)));
    }
    // Each field stands beside its label, to its right, on the same row.
    const QWidget *fields[] = {w.eClub, w.cbxAssist, w.cbxMode,  w.cbxPower, w.cbxBand,
                               w.eGL,   w.cbxCatOp,  w.cbxTrans, w.eOp};
    for (size_t i = 0; i < std::size(fields); ++i) {
        const QRect label = placed(w, column0[i + 2]);
        const QRect field = placed(w, fields[i]);
        QVERIFY(field.left() > label.right());
        QVERIFY(field.top() <= label.center().y() && label.center().y() <= field.bottom());
    }
    // The panel stands right of the fields, level with the Club row; the hint under it.
    const QRect panel = placed(w, w.T);
    QVERIFY(panel.left() > placed(w, w.cbxMode).right());
    QCOMPARE(panel.top(), placed(w, w.eClub).top());
    const QRect hint = placed(w, labelWithText(w, u"Please scroll for remaining instructions"_s));
    QVERIFY(hint.top() > panel.bottom());
    QVERIFY(hint.bottom() < placed(w, w.msgs).top());
    QCOMPARE(placed(w, frameOf(w)).topLeft(), QPoint(0, 0));
    QCOMPARE(placed(w, labelWithText(w, u"Operator call signs (normal callsigns only - no "
                                        "contest calls):"_s))
                 .left(),
             10);
}

void TestConverterWindow::sizesInCharacters()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    const int x = f.w.eClub->fontMetrics().horizontalAdvance(u'x');
    QVERIFY(f.w.eClub->width() >= 32 * x && f.w.eClub->width() < 34 * x);
    QCOMPARE(f.w.eGL->width(), f.w.eClub->width());
    QVERIFY(f.w.cbxMode->width() >= 32 * x);
    QVERIFY(f.w.msgs->width() >= 80 * x && f.w.msgs->width() < 82 * x);

    // Ten entries of the message list and twenty lines of the panel in view.
    for (int i = 0; i < 11; ++i)
        f.w.msgs->addItem(u"entry %1"_s.arg(i));
    const QRect view = f.w.msgs->viewport()->rect();
    QVERIFY(view.contains(f.w.msgs->visualItemRect(f.w.msgs->item(9))));
    QVERIFY(!view.intersects(f.w.msgs->visualItemRect(f.w.msgs->item(10))));
    const QWidget *text = f.w.T->viewport();
    QCOMPARE(f.w.T->cursorForPosition(QPoint(5, 2)).blockNumber(), 0);
    QCOMPARE(f.w.T->cursorForPosition(QPoint(5, text->height() - 2)).blockNumber(), 19);
}

void TestConverterWindow::helpText()
{
    const QString help = instructions();
    QVERIFY(help.endsWith(u'\n'));
    const QStringList lines = help.chopped(1).split(u'\n');
    QCOMPARE(lines.size(), 41);
    for (const QString &line : lines)
        QVERIFY2(line.toUcs4().size() <= 70, qPrintable(line));

    // The paragraphs: heading, then steps (1) to (7) and the closing one.
    const QList<int> empty = {0, 4, 10, 13, 17, 21, 34, 38};
    const QList<std::pair<int, QString>> starts = {
        {1, u"INSTRUCTIONS"_s}, {2, u"(1) "_s},  {5, u"(2) "_s},  {11, u"(3) "_s},
        {14, u"(4) "_s},        {18, u"(5) "_s}, {22, u"(6) "_s}, {35, u"(7) "_s}};
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].isEmpty(), empty.contains(i));
    for (const auto &[at, start] : starts)
        QVERIFY2(lines[at].startsWith(start), qPrintable(lines[at]));

    QCOMPARE(lines[14], u"(4) Download the ZEFTU PELTRO Converter - version 1.2 from"_s);
    QVERIFY(lines[15].startsWith(u"https://converter.example.org/"_s));
    const QStringList stepSix = {
        u"(6) Insert the additional information required for the header"_s,
        u"CLUB - if you are participating as a club, otherwise leave blank"_s,
        u"ASSISTED - either assisted or non-assisted"_s,
        u"MODE - as appropriate \u2013 if both SSB and FM, use SSB, or \u201cMixed\u201d"_s,
        u"if log contains more than one mode"_s,
        u"POWER - HIGH >100, LOW <100 QRP <5"_s,
        u"BAND - if you are participating as a single band"_s,
        u"GRID LOCATOR - 6 digit accuracy (e.g. QF22DM)"_s,
        u"CATEGORY OPERATOR \u2013 single or multi-op"_s,
        u"CATEGORY TRANSMITTER \u2013 most likely ONE, TWO or UNLIMITED"_s,
        u"OPERATOR CALLSIGN(S) - enter each callsign (no 2x1 calls) with a"_s,
        u"single space"_s};
    QCOMPARE(lines.mid(22, 12), stepSix);
    for (const char *command :
         {"\u201cView Log\u201d", "\u201cExp. Cabrillo Log\u201d", "\u201cCreate Log\u201d"})
        QVERIFY2(lines.mid(5, 5).join(u' ').contains(QString::fromUtf8(command)), command);
    QVERIFY(lines[40].endsWith(u" page"_s));
    QVERIFY(lines.mid(35, 3).join(u' ').contains(u"LOAD"_s));
    QVERIFY(lines.mid(35, 3).join(u' ').contains(u"SAVE"_s));
}

void TestConverterWindow::choicePositions_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("position");
    QTest::newRow("listed value typed") << u"SSB"_s << 4;
    QTest::newRow("lower case") << u"ssb"_s << -1;
    QTest::newRow("trailing blank") << u"SSB "_s << -1;
    QTest::newRow("leading blank") << u" SSB"_s << -1;
    QTest::newRow("empty") << u""_s << -1;
    QTest::newRow("prefix of a value") << u"MIX"_s << -1;
}

void TestConverterWindow::choicePositions()
{
    QFETCH(QString, typed);
    QFETCH(int, position);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    f.w.cbxMode->setFocus();
    WindowFixture::type(f.w.cbxMode, typed);
    // Enter and leaving the box must neither complete, re-case nor add the text.
    QTest::keyClick(f.w.cbxMode->lineEdit(), Qt::Key_Return);
    f.w.eGL->setFocus();
    QCOMPARE(f.w.cbxMode->currentText(), typed);
    QCOMPARE(choicePosition(modeValues, f.w.cbxMode->currentText()), position);
    QCOMPARE(f.w.cbxMode->count(), 6);
}

void TestConverterWindow::pickedValueHasItsPosition()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    f.w.cbxMode->showPopup();
    QAbstractItemView *list = f.w.cbxMode->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QModelIndex ssb = list->model()->index(4, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ssb).center());
    QTRY_COMPARE(f.w.cbxMode->currentText(), u"SSB"_s);
    QCOMPARE(choicePosition(modeValues, f.w.cbxMode->currentText()), 4);
}

void TestConverterWindow::keyboardAndScreenReader()
{
    WindowFixture f;
    const ConverterWindow &w = f.w;
    const QWidget *expected[] = {w.load,    w.eClub, w.cbxAssist, w.cbxMode,  w.cbxPower,
                                 w.cbxBand, w.eGL,   w.cbxCatOp,  w.cbxTrans, w.eOp,
                                 w.save,    w.msgs,  w.T};
    w.root->show();
    QApplication::setActiveWindow(w.root.get());
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    w.load->setFocus();
    for (size_t i = 1; i < std::size(expected); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // An editable box's inner edit holds the focus on the box's behalf.
        if (focus->parentWidget() != frameOf(w))
            focus = focus->parentWidget();
        QCOMPARE(focus, expected[i]);
    }
    const std::pair<const QWidget *, QString> named[] = {
        {w.eClub, u"Club:"_s},
        {w.cbxAssist, u"Assisted:"_s},
        {w.cbxMode, u"Mode:"_s},
        {w.cbxPower, u"Power:"_s},
        {w.cbxBand, u"Band (if band is ONE):"_s},
        {w.eGL, u"Grid Locator:"_s},
        {w.cbxCatOp, u"Category operator:"_s},
        {w.cbxTrans, u"Category transmitter:"_s},
        {w.eOp, u"Operator call signs (normal callsigns only - no contest calls):"_s}};
    for (const auto &[field, name] : named) {
        QCOMPARE(field->accessibleName(), name);
        QCOMPARE(labelWithText(w, name)->buddy(), field);
    }
}

void TestConverterWindow::messageListKeepsItsView()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    for (int i = 0; i < 14; ++i)
        appendMessage(f.w, u"report %1"_s.arg(i));
    QCOMPARE(f.w.msgs->item(13)->text(), u"report 13"_s);
    QCOMPARE(f.w.msgs->indexAt(QPoint(2, 2)).row(), 0);
}

void TestConverterWindow::loadOutcomes()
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

void TestConverterWindow::loadEmptiesDocumentFirst()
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

void TestConverterWindow::realOpenDialog()
{
    ConverterWindow w;
    buildWindow(w);
    QTemporaryDir dir;
    const auto answer = [&](QFileDialog *dialog) {
        verifyFileDialog(dialog, u"Please select a file:"_s, dir.path(), w.root.get());
        QCOMPARE(my_filetypes.first(), u"all files (*)"_s);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->reject();
    };
    QVERIFY(withRealFileDialog(dir.path(), answer, [&w] { loadFile(w); }));
    QCOMPARE(w.message->text(), u"NO FILE LOADED"_s);
}

void TestConverterWindow::fieldsKeepTextsAcrossLoads()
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

void TestConverterWindow::escapingFailureShowsExceptionBox()
{
    WindowFixture f;
    QString title;
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
    });
    runCommand(f.w, [](ConverterWindow &) { throw std::runtime_error("out of memory"); });
    QCOMPARE(title, u"Exception"_s);
    QCOMPARE(text, u"out of memory"_s);
}

void TestConverterWindow::busyCursorWhileReading()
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

void TestConverterWindow::everyControlHasAName()
{
    WindowFixture f;
    QVERIFY(!f.w.root->windowIcon().isNull());
    for (QWidget *control : frameOf(f.w)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control->focusPolicy() == Qt::NoFocus)
            continue; // labels, which are read as text
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
                 control->metaObject()->className());
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(f.w.load)->text(QAccessible::Name), u"Load"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.w.eClub)->text(QAccessible::Name), u"Club:"_s);
}

QTEST_MAIN(TestConverterWindow)
#include "tst_converter_window.moc"
