// The converter window, headless: the start state, the layout and sizes, the
// help text, the choice boxes' handling of typed text and the names that the
// keyboard and screen readers use.
#include "help_text.h"
#include "program_run.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

// The top row of the form, with the version that the build sets.
const QString versionLabel = u"ZEFTU PELTRO Converter - Version: "_s + PELTRO_VERSION;

QWidget *frameOf(const ConverterWindow &w)
{
    return w.clubEntry->parentWidget();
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

QGridLayout *gridOf(const ConverterWindow &w)
{
    return qobject_cast<QGridLayout *>(frameOf(w)->layout());
}

// The cell of the frame's grid in which a control stands.
QRect cellOf(const ConverterWindow &w, const QWidget *control)
{
    QGridLayout *grid = gridOf(w);
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(control), &row, &column, &rowSpan, &columnSpan);
    return grid->cellRect(row, column)
        .united(grid->cellRect(row + rowSpan - 1, column + columnSpan - 1));
}

// How far a line edit holding n 'x' scrolls its text to show the cursor at the
// end: 1 pixel at most (the cursor's own) while the text fits its text area.
int scrolledBy(QLineEdit *edit, int n)
{
    edit->clear();
    edit->repaint();
    const int unscrolled = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    edit->setText(QString(n, u'x'));
    edit->setCursorPosition(n);
    edit->repaint(); // the view follows the cursor when it is drawn
    edit->setCursorPosition(0);
    const int scrolled = unscrolled - edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    edit->clear();
    return scrolled;
}

// Every control's place in the window, by creation order.
QList<QRect> controlPlaces(const ConverterWindow &w)
{
    QList<QRect> places;
    for (const QWidget *c : frameOf(w)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        places << placed(w, c);
    return places;
}

void settleLayout()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

// The style and the application font for one test, put back when it ends.
struct StyleAndFont
{
    StyleAndFont(const QString &style, const QFont &font)
        : savedStyle(QApplication::style()->name()), savedFont(QApplication::font())
    {
        QApplication::setStyle(style);
        QApplication::setFont(font);
    }
    ~StyleAndFont()
    {
        QApplication::setStyle(savedStyle);
        QApplication::setFont(savedFont);
    }
    StyleAndFont(const StyleAndFont &) = delete;
    StyleAndFont &operator=(const StyleAndFont &) = delete;
    QString savedStyle;
    QFont savedFont;
};

// The sizes in characters and lines of a shown window: entries and choice
// boxes 32 characters, the list 80 by ten entries, the panel 80 by twenty
// whole lines, each in the font it shows.
void verifySizesInCharacters(ConverterWindow &w)
{
    // Entries and choice boxes alike show 32 characters whole, and not 33.
    const std::pair<const char *, QLineEdit *> fields[] = {
        {"Club", w.clubEntry},
        {"Assisted", w.assistedChoice->lineEdit()},
        {"Mode", w.modeChoice->lineEdit()},
        {"Power", w.powerChoice->lineEdit()},
        {"Band", w.bandChoice->lineEdit()},
        {"Grid Locator", w.gridLocatorEntry},
        {"Category operator", w.operatorCategoryChoice->lineEdit()},
        {"Category transmitter", w.transmitterCategoryChoice->lineEdit()},
        {"Operator call signs", w.operatorsEntry},
    };
    for (const auto &[name, edit] : fields) {
        QVERIFY2(scrolledBy(edit, 32) <= 1, name);
        QVERIFY2(scrolledBy(edit, 33) > 1, name);
    }

    const auto within80 = [](int width, const QWidget *widget) {
        const QFontMetrics metrics = widget->fontMetrics();
        return width >= metrics.horizontalAdvance(QString(80, u'x')) &&
               width < metrics.horizontalAdvance(QString(81, u'x'));
    };
    QVERIFY(within80(w.messageList->viewport()->width(), w.messageList));
    const int margin = qRound(w.instructionsPanel->document()->documentMargin());
    QVERIFY(within80(w.instructionsPanel->viewport()->width() - 2 * margin, w.instructionsPanel));

    // Ten entries of the message list and twenty lines of the panel in view.
    for (int i = 0; i < 11; ++i)
        w.messageList->addItem(u"entry %1"_s.arg(i));
    const QRect view = w.messageList->viewport()->rect();
    QVERIFY(view.contains(w.messageList->visualItemRect(w.messageList->item(9))));
    QVERIFY(!view.intersects(w.messageList->visualItemRect(w.messageList->item(10))));
    const QWidget *text = w.instructionsPanel->viewport();
    QCOMPARE(w.instructionsPanel->cursorForPosition(QPoint(5, 2)).blockNumber(), 0);
    QCOMPARE(w.instructionsPanel->cursorForPosition(QPoint(5, text->height() - 2)).blockNumber(),
             19);
    const auto lineRect = [&w](int block) {
        return w.instructionsPanel->cursorRect(
            QTextCursor(w.instructionsPanel->document()->findBlockByNumber(block)));
    };
    QVERIFY(lineRect(19).bottom() < text->height());
    QVERIFY(lineRect(20).top() >= text->height());
}

// A tooltip's text as the tooltip draws it: as markup where it looks like markup.
QString shownToolTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument drawn;
    drawn.setHtml(tip);
    return drawn.toPlainText();
}

// A failed Save's report on a deep folder, cut on the status line.
QString deepFailure()
{
    return u"SAVE FAILED: "_s + u"/home/operator/contests/2024/spring-field-day"_s.repeated(4) +
           u"/VK1ABC: Permission denied"_s;
}

// The names that screen readers were told of, object by object, as each
// name-changed event reported it.
QList<std::pair<QObject *, QString>> nameChanges;
// The objects made known to them, each as the object it belongs to and its name.
QList<std::pair<QObject *, QString>> creations;

void recordNameChange(QAccessibleEvent *event)
{
    const std::pair<QObject *, QString> told = {
        event->object(), event->accessibleInterface()->text(QAccessible::Name)};
    if (event->type() == QAccessible::NameChanged)
        nameChanges.append(told);
    if (event->type() == QAccessible::ObjectCreated)
        creations.append(told);
}

// Qt sends accessibility events only while a bridge to screen readers is up:
// on Linux, AT-SPI's bus (the window_announcements test provides one).
bool screenReaderBridge()
{
    return QGuiApplication::platformName() == u"xcb" &&
           QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
}

// The notifications in view of a screen reader: the objects of the window
// with the notification role that are shown, by their names.
QStringList shownNotifications(QAccessibleInterface *object)
{
    QStringList names;
    if (object->role() == QAccessible::Notification && !object->state().invisible)
        names << object->text(QAccessible::Name);
    for (int i = 0; i < object->childCount(); ++i)
        names << shownNotifications(object->child(i));
    return names;
}

QStringList shownNotifications(const ConverterWindow &w)
{
    return shownNotifications(QAccessible::queryAccessibleInterface(w.root.get()));
}

// Counts the focus-in events of the widgets it watches.
struct FocusInCount : QObject
{
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::FocusIn;
        return false;
    }
};

// Presses a command's button from the keyboard, which leaves the focus on it,
// with the file dialog it may open answered by answer.
void pressFromKeyboard(WindowFixture &f, QPushButton *button, const QString &answer = QString())
{
    QStringList &answers = button == f.w.loadButton ? f.openAnswers : f.saveAnswers;
    answers << answer;
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    answers.clear();
}

// The names of the objects in the notification role as each appeared, and how
// often a shown one was renamed: a screen reader speaks an appearance, not a
// renaming.
QStringList notificationsShown;
int notificationRenames = 0;

void recordNotification(QAccessibleEvent *event)
{
    QAccessibleInterface *object = event->accessibleInterface();
    if (!object || object->role() != QAccessible::Notification)
        return;
    if (event->type() == QAccessible::ObjectShow)
        notificationsShown << object->text(QAccessible::Name);
    if (event->type() == QAccessible::NameChanged && !object->state().invisible)
        ++notificationRenames;
}

} // namespace

class TestConverterWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void startState();
    void tabOrderFollowsTheScreen();
    void orderOnScreen();
    void sizesInCharacters_data();
    void sizesInCharacters();
    void sizesAfterChange_data();
    void sizesAfterChange();
    void sizesOnScreenOfOtherDpi();
    void windowRefitsAfterFontChange_data();
    void windowRefitsAfterFontChange();
    void dropDownsShowEveryValue();
    void dropDownsAsAnEditableBoxHasThem_data();
    void dropDownsAsAnEditableBoxHasThem();
    void sidesInCells();
    void frameMargins_data();
    void frameMargins();
    void longStatusKeepsLayout_data();
    void longStatusKeepsLayout();
    void saveDialogHasNoFileName();
    void helpText();
    void versionIsOneValue();
    void choicePositions_data();
    void choicePositions();
    void pickedValueHasItsPosition();
    void keyboardAndScreenReader();
    void messageListKeepsItsView();
    void everyControlHasAName();
    void statusLineReadAloud_data();
    void statusLineReadAloud();
    void statusLineAnnounced_data();
    void statusLineAnnounced();
    void messagesAnnounced();
    void failedSaveReadWhole_data();
    void failedSaveReadWhole();
    void outcomeSpoken_data();
    void outcomeSpoken();
    void outcomeAnnounced();
    void outcomeWaitsForTheFocus_data();
    void outcomeWaitsForTheFocus();
    void failedLoadTellsWhy_data();
    void failedLoadTellsWhy();
    void activeAfterDialog_data();
    void activeAfterDialog();
    void fitsTheScreen_data();
    void fitsTheScreen();
};

void TestConverterWindow::startState()
{
    WindowFixture f;
    QCOMPARE(f.w.root->windowTitle(), u"ZEFTU PELTRO Converter"_s);
    QVERIFY(labelWithText(f.w, versionLabel));
    QCOMPARE(f.status(), u"WAITING TO BE FILLED IN"_s);
    QVERIFY(!f.w.run.loadedFile.has_value());
    QVERIFY(!f.w.run.saved);
    for (const QLineEdit *edit : {f.w.clubEntry, f.w.gridLocatorEntry, f.w.operatorsEntry})
        QCOMPARE(edit->text(), QString());
    const std::pair<QComboBox *, QStringList> boxes[] = {
        {f.w.assistedChoice, {u"ASSISTED"_s, u"NON-ASSISTED"_s}},
        {f.w.modeChoice, {u"CW"_s, u"DIGI"_s, u"FM"_s, u"RTTY"_s, u"SSB"_s, u"MIXED"_s}},
        {f.w.powerChoice, {u"HIGH"_s, u"LOW"_s, u"QRP"_s}},
        {f.w.bandChoice, {u"6M"_s, u"2M"_s, u"432"_s, u"1.2G"_s}},
        {f.w.operatorCategoryChoice, {u"SINGLE-OP"_s, u"MULTI-OP"_s}},
        {f.w.transmitterCategoryChoice,
         {u"ONE"_s, u"TWO"_s, u"LIMITED"_s, u"UNLIMITED"_s, u"SWL"_s}},
    };
    for (const auto &[box, listed] : boxes) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, listed);
        QCOMPARE(box->currentText(), QString());
        QVERIFY(box->isEditable());
    }
    QCOMPARE(f.w.assistedChoice->maxVisibleItems(), 2);
    QCOMPARE(f.w.powerChoice->maxVisibleItems(), 3);
    QCOMPARE(f.w.modeChoice->maxVisibleItems(), 6);
    QCOMPARE(f.w.messageList->count(), 0);
    const QTextDocument *help = f.w.instructionsPanel->document();
    QCOMPARE(help->findBlockByNumber(0).text(), QString());
    QCOMPARE(help->findBlockByNumber(1).text(), u"INSTRUCTIONS"_s);
    QVERIFY(!f.w.instructionsPanel->isReadOnly());
    QCOMPARE(f.w.instructionsPanel->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.w.messageList->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestConverterWindow::tabOrderFollowsTheScreen()
{
    // An operator who fills the form from the keyboard meets its controls as
    // they stand on screen, not in the order in which they were made: the form
    // from top to bottom, then the instructions panel beside it, each once.
    WindowFixture f;
    f.w.root->show();
    QApplication::setActiveWindow(f.w.root.get());
    QVERIFY(QTest::qWaitForWindowActive(f.w.root.get()));
    f.w.loadButton->setFocus();
    QList<QWidget *> stops = {f.w.loadButton};
    for (;;) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // An editable box's inner edit holds the focus on the box's behalf.
        if (focus->parentWidget() != frameOf(f.w))
            focus = focus->parentWidget();
        if (focus == stops.first())
            break;
        QVERIFY2(!stops.contains(focus), qPrintable(focus->accessibleName()));
        QVERIFY(stops.size() < 20);
        stops << focus;
    }
    QCOMPARE(stops.last(), f.w.instructionsPanel);
    stops.removeLast();
    for (qsizetype i = 1; i < stops.size(); ++i)
        QVERIFY2(placed(f.w, stops[i]).top() > placed(f.w, stops[i - 1]).bottom(),
                 qPrintable(stops[i]->accessibleName()));
    // Every control that takes the focus is among the stops.
    for (QWidget *c : frameOf(f.w)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (c->focusPolicy() & Qt::TabFocus)
            QVERIFY2(stops.contains(c) || c == f.w.instructionsPanel, c->metaObject()->className());
    }
}

void TestConverterWindow::orderOnScreen()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    const ConverterWindow &w = f.w;
    const QWidget *column0[] = {labelWithText(w, versionLabel),
                                w.loadButton,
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
                                w.statusLine,
                                w.saveButton,
                                w.messageList};
    for (size_t i = 1; i < std::size(column0); ++i) {
        QVERIFY(column0[i]);
        QVERIFY2(placed(w, column0[i]).top() > placed(w, column0[i - 1]).bottom(),
                 qPrintable(u"row %1 is not below row %2"_s.arg(i).arg(i - 1)));
    }
    // Each field stands beside its label, to its right, on the same row.
    const QWidget *fields[] = {w.clubEntry,
                               w.assistedChoice,
                               w.modeChoice,
                               w.powerChoice,
                               w.bandChoice,
                               w.gridLocatorEntry,
                               w.operatorCategoryChoice,
                               w.transmitterCategoryChoice,
                               w.operatorsEntry};
    for (size_t i = 0; i < std::size(fields); ++i) {
        const QRect label = placed(w, column0[i + 2]);
        const QRect field = placed(w, fields[i]);
        QVERIFY(field.left() > label.right());
        QVERIFY(field.top() <= label.center().y() && label.center().y() <= field.bottom());
    }
    // The panel stands right of the fields, level with the Club row; the hint under it.
    const QRect panel = placed(w, w.instructionsPanel);
    QVERIFY(panel.left() > placed(w, w.modeChoice).right());
    QCOMPARE(panel.top(), placed(w, w.clubEntry).top());
    const QRect hint = placed(w, labelWithText(w, u"Please scroll for remaining instructions"_s));
    QVERIFY(hint.top() > panel.bottom());
    QVERIFY(hint.bottom() < placed(w, w.messageList).top());
    QCOMPARE(placed(w, frameOf(w)).topLeft(), QPoint(0, 0));
    QCOMPARE(placed(w, labelWithText(w, u"Operator call signs (normal callsigns only - no "
                                        "contest calls):"_s))
                 .left(),
             10);
}

void TestConverterWindow::sizesInCharacters_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("leading");
    // An empty style or family keeps the platform's own, as its theme sets it.
    const struct Case
    {
        const char *name;
        const char *style;
        const char *family;
        int points;
        bool leading;
    } cases[] = {
        {"Fusion style", "fusion", "DejaVu Sans", 9, false},
        {"windows style", "windows", "DejaVu Sans", 9, false},
        {"Fusion style, a font with leading", "fusion", "DejaVu Math TeX Gyre", 10, true},
        {"windows style, a font with leading", "windows", "DejaVu Math TeX Gyre", 10, true},
        {"the platform's style and font", "", "", 0, false},
        {"windows style, the platform's font", "windows", "", 0, false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.style) << QString::fromLatin1(c.family)
                              << c.points << c.leading;
}

void TestConverterWindow::sizesInCharacters()
{
    QFETCH(QString, style);
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, leading);
    const QFont font = family.isEmpty() ? QApplication::font() : QFont(family, points);
    const StyleAndFont look(style.isEmpty() ? QApplication::style()->name() : style, font);
    if (!style.isEmpty())
        QCOMPARE(QApplication::style()->name().toLower(), style);
    if (!family.isEmpty()) {
        QVERIFY2(QFontInfo(font).family() == font.family(), qPrintable(font.family()));
        QCOMPARE(QFontMetrics(font).leading() > 0, leading);
    } else {
        // Named for the runs that check which font a platform theme gave.
        qInfo("platform font: %s", qPrintable(font.toString()));
    }
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));

    verifySizesInCharacters(f.w);
}

void TestConverterWindow::sizesAfterChange_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("ownFont");
    QTest::addColumn<bool>("back");
    // Each row changes a shown window, which starts in Fusion with DejaVu Sans
    // 9: to another style, to another application font, or every sized control
    // to a font of its own; with back, the change is then undone, and every
    // sized control must have its first size again. The window's other
    // controls may stand elsewhere then: a window that grew stays as large.
    const struct Case
    {
        const char *name;
        const char *style;
        const char *family;
        int points;
        bool ownFont;
        bool back;
    } cases[] = {
        {"a larger application font", "", "DejaVu Serif", 14, false, false},
        {"an application font with leading", "", "DejaVu Math TeX Gyre", 11, false, false},
        {"a larger application font and back", "", "DejaVu Serif", 14, false, true},
        {"each control's own font", "", "DejaVu Sans Mono", 13, true, false},
        {"each control's own font and back", "", "DejaVu Sans Mono", 13, true, true},
        {"windows style", "windows", "", 0, false, false},
        {"windows style and back to Fusion", "windows", "", 0, false, true},
        {"Fusion style set again", "fusion", "", 0, false, false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.style) << QString::fromLatin1(c.family)
                              << c.points << c.ownFont << c.back;
}

void TestConverterWindow::sizesAfterChange()
{
    QFETCH(QString, style);
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, ownFont);
    QFETCH(bool, back);
    const QFont startFont(u"DejaVu Sans"_s, 9);
    const StyleAndFont look(u"fusion"_s, startFont);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    QWidget *const sized[] = {f.w.clubEntry,
                              f.w.assistedChoice,
                              f.w.modeChoice,
                              f.w.bandChoice,
                              f.w.powerChoice,
                              f.w.gridLocatorEntry,
                              f.w.operatorCategoryChoice,
                              f.w.transmitterCategoryChoice,
                              f.w.operatorsEntry,
                              f.w.messageList,
                              f.w.instructionsPanel};
    // The sizes the window gives them: fixed widths, and the list's and the
    // panel's fixed heights.
    const auto sizes = [&sized] {
        QList<std::pair<QSize, QSize>> all;
        for (const QWidget *control : sized)
            all.append({control->minimumSize(), control->maximumSize()});
        return all;
    };
    const QList<std::pair<QSize, QSize>> before = sizes();
    // Measuring again never touches what the message list already holds.
    const QStringList messages{u"Read 24 lines from /home/vk1abc/VK1ABC_A1.txt"_s,
                               u"Read 5 QSO lines."_s};
    for (const QString &message : messages)
        appendMessage(f.w, message);

    const QFont font(family, points);
    if (!family.isEmpty())
        QVERIFY2(QFontInfo(font).family() == font.family(), qPrintable(font.family()));
    const auto change = [&] {
        if (!style.isEmpty())
            QApplication::setStyle(style);
        if (!family.isEmpty() && !ownFont)
            QApplication::setFont(font);
        if (ownFont) {
            for (QWidget *control : sized)
                control->setFont(font);
        }
    };
    const auto undo = [&] {
        QApplication::setStyle(u"fusion"_s);
        QApplication::setFont(startFont);
        for (QWidget *control : sized)
            control->setFont(QFont());
    };
    change();
    QCoreApplication::sendPostedEvents();
    settleLayout();
    if (back) {
        QVERIFY(sizes() != before);
        undo();
        QCoreApplication::sendPostedEvents();
        settleLayout();
        QCOMPARE(sizes(), before);
    }
    if (!style.isEmpty())
        QCOMPARE(QApplication::style()->name().toLower(), back ? u"fusion"_s : style);
    QCOMPARE(f.messages(), messages);
    verifySizesInCharacters(f.w);
}

void TestConverterWindow::sizesOnScreenOfOtherDpi()
{
    const StyleAndFont look(u"fusion"_s, QFont(u"DejaVu Sans"_s, 9));
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto other = std::find_if(screens.begin(), screens.end(), [&f](const QScreen *s) {
        return s->logicalDotsPerInchY() != f.w.root->screen()->logicalDotsPerInchY();
    });
    if (other == screens.end())
        QSKIP("needs a second screen of another DPI, without Qt's scaling: the "
              "window_sizes_other_dpi test gives one");
    // Moved as a desktop moves a window dragged onto the other screen.
    f.w.root->windowHandle()->setScreen(*other);
    f.w.root->move((*other)->geometry().topLeft());
    QCoreApplication::sendPostedEvents();
    settleLayout();
    QCOMPARE(f.w.clubEntry->logicalDpiY(), qRound((*other)->logicalDotsPerInchY()));
    verifySizesInCharacters(f.w);
}

void TestConverterWindow::dropDownsShowEveryValue()
{
    // Each choice box's drop-down shows all of its listed values at once: none
    // is hidden behind a scroll.
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    for (QComboBox *box : {f.w.assistedChoice, f.w.modeChoice, f.w.powerChoice, f.w.bandChoice,
                           f.w.operatorCategoryChoice, f.w.transmitterCategoryChoice}) {
        box->showPopup();
        QAbstractItemView *list = box->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        const QRect view = list->viewport()->rect();
        for (int i = 0; i < box->count(); ++i)
            QVERIFY2(view.contains(list->visualRect(list->model()->index(i, 0))),
                     qPrintable(box->accessibleName() + u' ' + box->itemText(i)));
        box->hidePopup();
    }
}

void TestConverterWindow::dropDownsAsAnEditableBoxHasThem_data()
{
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<bool>("builtAtStart");
    // Fusion opens an editable box's list below it, and Qt builds it on its
    // first opening; a style that opens it as a menu has it built at once.
    QTest::newRow("list below the box") << QString() << false;
    QTest::newRow("list opened as a menu") << u"QComboBox { combobox-popup: 1; }"_s << true;
}

void TestConverterWindow::dropDownsAsAnEditableBoxHasThem()
{
    // Each choice box's drop-down, however late it is built, is the one that
    // Qt gives a box made editable with setEditable: the same scroll bars,
    // item drawing, hover tracking and frame. And no completer is left on the
    // box to re-case the operator's text.
    QFETCH(QString, styleSheet);
    QFETCH(bool, builtAtStart);
    qApp->setStyleSheet(styleSheet);
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    WindowFixture f;
    for (QComboBox *box : {f.w.assistedChoice, f.w.modeChoice, f.w.powerChoice, f.w.bandChoice,
                           f.w.operatorCategoryChoice, f.w.transmitterCategoryChoice}) {
        const QString name = box->accessibleName();
        QCOMPARE(box->findChild<QFrame *>(QString(), Qt::FindDirectChildrenOnly) != nullptr,
                 builtAtStart);
        QComboBox made;
        made.setEditable(true);
        made.addItems({u"X"_s});
        const QAbstractItemView *list = box->view();
        const QAbstractItemView *expected = made.view();
        QVERIFY2(list->verticalScrollBarPolicy() == expected->verticalScrollBarPolicy(),
                 qPrintable(name));
        QVERIFY2(list->horizontalScrollBarPolicy() == expected->horizontalScrollBarPolicy(),
                 qPrintable(name));
        QCOMPARE(box->itemDelegate()->metaObject()->className(),
                 made.itemDelegate()->metaObject()->className());
        QCOMPARE(list->hasMouseTracking(), expected->hasMouseTracking());
        const auto *frame = qobject_cast<const QFrame *>(list->parentWidget());
        const auto *expectedFrame = qobject_cast<const QFrame *>(expected->parentWidget());
        QCOMPARE(frame->frameStyle(), expectedFrame->frameStyle());
        QCOMPARE(frame->lineWidth(), expectedFrame->lineWidth());
        QVERIFY2(!box->completer() && !box->lineEdit()->completer(), qPrintable(name));
    }
}

void TestConverterWindow::sidesInCells()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    const ConverterWindow &w = f.w;
    QGridLayout *grid = gridOf(w);
    const QWidget *fields[] = {w.clubEntry,
                               w.assistedChoice,
                               w.modeChoice,
                               w.powerChoice,
                               w.bandChoice,
                               w.gridLocatorEntry,
                               w.operatorCategoryChoice,
                               w.transmitterCategoryChoice,
                               w.operatorsEntry};
    // Entries and choice boxes keep to the west side of their cells.
    for (const QWidget *field : fields) {
        const QString name = field->accessibleName();
        QCOMPARE(field->geometry().left(), cellOf(w, field).left());
        QVERIFY2(grid->itemAt(grid->indexOf(field))->alignment() == Qt::AlignLeft,
                 qPrintable(name));
    }
    // The panel keeps to the top of its cell, level with the Club row.
    QCOMPARE(w.instructionsPanel->geometry().top(), cellOf(w, w.instructionsPanel).top());
    // Every other control stands in the middle of its cell.
    for (const QWidget *c : frameOf(w)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (std::find(std::begin(fields), std::end(fields), c) != std::end(fields) ||
            c == w.instructionsPanel)
            continue;
        const auto *label = qobject_cast<const QLabel *>(c);
        const QString name =
            label ? label->text() : QString::fromLatin1(c->metaObject()->className());
        const QPoint offCentre = c->geometry().center() - cellOf(w, c).center();
        QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1, qPrintable(name));
    }
    QVERIFY(w.statusLine->alignment() & Qt::AlignHCenter);
}

void TestConverterWindow::frameMargins_data()
{
    QTest::addColumn<int>("side");
    const struct Case
    {
        const char *name;
        int side;
    } cases[] = {{"left", 0}, {"top", 1}, {"right", 2}, {"bottom", 3}};
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.side;
}

void TestConverterWindow::frameMargins()
{
    QFETCH(int, side);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    // The grid's cells from the first row and column to the last, within the frame.
    QGridLayout *grid = gridOf(f.w);
    const QRect cells =
        grid->cellRect(0, 0).united(grid->cellRect(grid->rowCount() - 1, grid->columnCount() - 1));
    const QRect frame = frameOf(f.w)->rect();
    const int gaps[] = {cells.left() - frame.left(), cells.top() - frame.top(),
                        frame.right() - cells.right(), frame.bottom() - cells.bottom()};
    QCOMPARE(gaps[side], 10);
}

void TestConverterWindow::longStatusKeepsLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    // A failed Save's report on a deep folder, cut to the given length before its reason.
    const auto failedSave = [](qsizetype length, const QString &reason) {
        const QString folder = u"/home/operator/contests/2024/spring-field-day"_s.repeated(8);
        const QString start = u"SAVE FAILED: "_s;
        return start + folder.left(length - start.size() - reason.size()) + reason;
    };
    const struct Case
    {
        const char *name;
        QString text;
        bool cut;
    } cases[] = {
        {"300 characters", failedSave(300, u"/VK1ABC: No space left on device"_s), true},
        {"110 characters", failedSave(110, u"/VK1ABC: Permission denied"_s), true},
        {"a cut text that looks like markup",
         failedSave(200, u"/<b>VK1ABC</b>/VK1ABC: Permission denied"_s), true},
        {"a text that fits", u"FILE LOADED"_s, false},
        {"the longest refusal fits",
         u"please fill in transmitter category box with acceptable value"_s, false},
        {"the longest header stop fits",
         u"SAVE FAILED: the export has 2 ADDRESS lines, it needs 3"_s, false},
        {"the band header stop fits", u"SAVE FAILED: the export has no CATEGORY-BAND line"_s,
         false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.text << c.cut;
}

void TestConverterWindow::longStatusKeepsLayout()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    settleLayout();
    const QSize size = f.w.root->size();
    const QList<QRect> places = controlPlaces(f.w);

    setStatus(f.w, text);
    settleLayout();
    QCOMPARE(f.w.root->size(), size);
    QCOMPARE(controlPlaces(f.w), places);
    QCOMPARE(statusText(f.w), text);
    QLabel *status = f.w.statusLine;
    QCOMPARE(status->geometry(), cellOf(f.w, status));
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <=
            status->contentsRect().width());
    const QString whole = cut ? text : QString();
    QCOMPARE(shownToolTip(status->toolTip()), whole);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Description), whole);
    if (cut) {
        // Cut in the middle: the start and the reason at the end stay in view.
        const QString shown = status->text();
        QCOMPARE(shown.count(u'\u2026'), 1);
        const QString start = shown.section(u'\u2026', 0, 0);
        const QString end = shown.section(u'\u2026', 1);
        QVERIFY2(start.size() >= 10 && text.startsWith(start), qPrintable(shown));
        QVERIFY2(end.size() >= 10 && text.endsWith(end), qPrintable(shown));
    } else {
        QCOMPARE(status->text(), text);
    }

    // A later text puts the status line back as it was, and still moves nothing.
    setStatus(f.w, u"WAITING TO BE FILLED IN"_s);
    settleLayout();
    QCOMPARE(f.w.root->size(), size);
    QCOMPARE(controlPlaces(f.w), places);
    QCOMPARE(status->text(), u"WAITING TO BE FILLED IN"_s);
    QCOMPARE(status->toolTip(), QString());
}

void TestConverterWindow::saveDialogHasNoFileName()
{
    WindowFixture f;
    f.load(f.exportFile(smallExport));
    f.fillForm();
    const ConverterWindow real;
    f.w.askSaveFile = real.askSaveFile;
    QString name = u"not seen"_s;
    const auto answer = [&](QFileDialog *dialog) {
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->windowTitle(), u"Please select a file name for saving:"_s);
        const auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(edit);
        name = edit->text();
        dialog->reject();
    };
    QVERIFY(withRealFileDialog(f.dir.path(), answer,
                               [&f] { QTest::mouseClick(f.w.saveButton, Qt::LeftButton); }));
    QCOMPARE(name, QString());
    QVERIFY(!f.w.run.saved);
}

void TestConverterWindow::helpText()
{
    const QString help = instructions();
    QVERIFY(help.endsWith(u'\n'));
    const QStringList lines = help.chopped(1).split(u'\n');
    // Twenty of its 41 lines in view at once, and none wraps in the panel.
    QCOMPARE(lines.size(), 41);
    for (const QString &line : lines)
        QVERIFY2(line.toUcs4().size() <= 70, qPrintable(line));

    // A heading on the panel's second line, then the steps in order, each a
    // paragraph of its own after an empty line, and a closing paragraph.
    QCOMPARE(lines.first(), QString());
    const QStringList paragraphs = help.trimmed().split(u"\n\n"_s);
    QCOMPARE(paragraphs.size(), 8);
    QVERIFY(paragraphs.first().startsWith(u"INSTRUCTIONS\n(1) "_s));
    for (int step = 2; step <= 7; ++step)
        QVERIFY2(paragraphs[step - 1].startsWith(u"(%1) "_s.arg(step)),
                 qPrintable(paragraphs[step - 1]));
    const auto joined = [](const QString &paragraph) {
        return QString(paragraph).replace(u'\n', u' ');
    };

    // Where the program comes from, in the version the build sets.
    QVERIFY(joined(paragraphs[3])
                .startsWith(u"(4) Download the ZEFTU PELTRO Converter - version "_s +
                            PELTRO_VERSION + u" from https://"_s));
    // How the export is made, in the logger's own command names.
    for (const char *command :
         {"\u201cView Log\u201d", "\u201cExp. Cabrillo Log\u201d", "\u201cCreate Log\u201d"})
        QVERIFY2(joined(paragraphs[1]).contains(QString::fromUtf8(command)), command);
    // Guidance for every field of the form, one line each, in the order on screen.
    const QStringList guidance = paragraphs[5].split(u'\n');
    QCOMPARE(guidance.first(), u"(6) Insert the additional information required for the header"_s);
    qsizetype at = 0;
    for (const char *field :
         {"CLUB - ", "ASSISTED - ", "MODE - ", "POWER - ", "BAND - ", "GRID LOCATOR - ",
          "CATEGORY OPERATOR ", "CATEGORY TRANSMITTER ", "OPERATOR CALLSIGN(S) - "}) {
        const auto line =
            std::find_if(guidance.begin() + at, guidance.end(), [field](const QString &l) {
                return l.startsWith(QString::fromUtf8(field));
            });
        QVERIFY2(line != guidance.end(), field);
        at = line - guidance.begin();
    }
    // The two buttons by their words, and where the saved file goes.
    QVERIFY(paragraphs[6].contains(u"LOAD"_s) && paragraphs[6].contains(u"SAVE"_s));
    QVERIFY(joined(paragraphs[7]).contains(u"Cabrillo 3.0"_s));
    QVERIFY(lines.last().endsWith(u" page"_s));
}

void TestConverterWindow::versionIsOneValue()
{
    // The version label, step (4) of the help text and the created-by signature
    // written into every converted log must name one and the same version, so a
    // new release cannot leave one of them behind.
    WindowFixture f;
    const QString labelStart = u"ZEFTU PELTRO Converter - Version: "_s;
    QString inLabel;
    for (const QLabel *label : f.w.root->findChildren<QLabel *>()) {
        if (label->text().startsWith(labelStart))
            inLabel = label->text().sliced(labelStart.size());
    }
    const QRegularExpression stepFour(
        u"^\\(4\\) Download the ZEFTU PELTRO Converter - version (.+) from$"_s,
        QRegularExpression::MultilineOption);
    const QString inHelp = stepFour.match(instructions()).captured(1);
    const QRegularExpression signature(u"^Converted by ZEFTU PELTRO_conv\\. (.+)$"_s);
    const QString inSignature = signature.match(converterSignature).captured(1);

    QVERIFY2(QRegularExpression(u"^[0-9]+(\\.[0-9]+)+$"_s).match(inLabel).hasMatch(),
             qPrintable(inLabel));
    QCOMPARE(inHelp, inLabel);
    QCOMPARE(inSignature, inLabel);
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
    f.w.modeChoice->setFocus();
    WindowFixture::type(f.w.modeChoice, typed);
    // Enter and leaving the box must neither complete, re-case nor add the text.
    QTest::keyClick(f.w.modeChoice->lineEdit(), Qt::Key_Return);
    f.w.gridLocatorEntry->setFocus();
    QCOMPARE(f.w.modeChoice->currentText(), typed);
    QCOMPARE(modeValues.indexOf(f.w.modeChoice->currentText()), position);
    QCOMPARE(f.w.modeChoice->count(), 6);
}

void TestConverterWindow::pickedValueHasItsPosition()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    f.w.modeChoice->showPopup();
    QAbstractItemView *list = f.w.modeChoice->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QModelIndex ssb = list->model()->index(4, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ssb).center());
    QTRY_COMPARE(f.w.modeChoice->currentText(), u"SSB"_s);
    QCOMPARE(modeValues.indexOf(f.w.modeChoice->currentText()), 4);
}

void TestConverterWindow::keyboardAndScreenReader()
{
    WindowFixture f;
    const ConverterWindow &w = f.w;
    const QWidget *expected[] = {w.loadButton,
                                 w.clubEntry,
                                 w.assistedChoice,
                                 w.modeChoice,
                                 w.powerChoice,
                                 w.bandChoice,
                                 w.gridLocatorEntry,
                                 w.operatorCategoryChoice,
                                 w.transmitterCategoryChoice,
                                 w.operatorsEntry,
                                 w.saveButton,
                                 w.messageList,
                                 w.instructionsPanel};
    w.root->show();
    QApplication::setActiveWindow(w.root.get());
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    w.loadButton->setFocus();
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
        {w.clubEntry, u"Club:"_s},
        {w.assistedChoice, u"Assisted:"_s},
        {w.modeChoice, u"Mode:"_s},
        {w.powerChoice, u"Power:"_s},
        {w.bandChoice, u"Band (if band is ONE):"_s},
        {w.gridLocatorEntry, u"Grid Locator:"_s},
        {w.operatorCategoryChoice, u"Category operator:"_s},
        {w.transmitterCategoryChoice, u"Category transmitter:"_s},
        {w.operatorsEntry, u"Operator call signs (normal callsigns only - no contest calls):"_s}};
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
    QCOMPARE(f.w.messageList->item(13)->text(), u"report 13"_s);
    QCOMPARE(f.w.messageList->indexAt(QPoint(2, 2)).row(), 0);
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
    QCOMPARE(QAccessible::queryAccessibleInterface(f.w.loadButton)->text(QAccessible::Name),
             u"Load"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.w.clubEntry)->text(QAccessible::Name),
             u"Club:"_s);
}

void TestConverterWindow::fitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("scrolls");
    // Each row runs on a screen of its logical size; the tests' own offscreen
    // screen is 1920x1080, the others are Xvfb's (see tests/CMakeLists.txt).
    const struct Case
    {
        const char *name;
        QSize screen;
        bool scrolls;
    } cases[] = {
        {"1920x1080", {1920, 1080}, false},       {"1280x720", {1280, 720}, false},
        {"1024x768", {1024, 768}, true},          {"1366x768 at 125 %", {1093, 614}, true},
        {"1280x720 at 125 %", {1024, 576}, true},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.screen << c.scrolls;
}

void TestConverterWindow::fitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(bool, scrolls);
    WindowFixture f;
    QWidget *root = f.w.root.get();
    const QRect available = root->screen()->availableGeometry();
    if (root->screen()->geometry().size() != screen)
        QSKIP("runs on a screen of its own size");
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root));
    // No window manager gives Xvfb's windows the focus: the window takes it.
    root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(root));
    settleLayout();
    QVERIFY2(available.contains(root->frameGeometry()),
             qPrintable(u"the window at %1,%2 %3x%4"_s.arg(root->frameGeometry().x())
                            .arg(root->frameGeometry().y())
                            .arg(root->frameGeometry().width())
                            .arg(root->frameGeometry().height())));
    const QWidget *content = frameOf(f.w)->parentWidget();
    auto *scroll = root->findChild<QScrollArea *>();
    QCOMPARE(scroll != nullptr, scrolls);
    if (!scrolls) {
        // As the controls make it: as large as they need and no smaller.
        QCOMPARE(content->parentWidget(), root);
        QCOMPARE(root->size(), content->sizeHint());
        QCOMPARE(root->minimumSize(), root->size());
        return;
    }
    QCOMPARE(scroll->widget(), content);
    QVERIFY(root->width() < content->sizeHint().width() ||
            root->height() < content->sizeHint().height());
    // Tabbing round the whole window, forwards and then back from the far
    // right, stops at each control and nowhere else, and brings each whole
    // into view with its label, Save and the instructions panel among them.
    const std::pair<Qt::Key, QWidget *> walk[] = {{Qt::Key_Tab, f.w.clubEntry},
                                                  {Qt::Key_Tab, f.w.assistedChoice},
                                                  {Qt::Key_Tab, f.w.modeChoice},
                                                  {Qt::Key_Tab, f.w.powerChoice},
                                                  {Qt::Key_Tab, f.w.bandChoice},
                                                  {Qt::Key_Tab, f.w.gridLocatorEntry},
                                                  {Qt::Key_Tab, f.w.operatorCategoryChoice},
                                                  {Qt::Key_Tab, f.w.transmitterCategoryChoice},
                                                  {Qt::Key_Tab, f.w.operatorsEntry},
                                                  {Qt::Key_Tab, f.w.saveButton},
                                                  {Qt::Key_Tab, f.w.messageList},
                                                  {Qt::Key_Tab, f.w.instructionsPanel},
                                                  {Qt::Key_Tab, f.w.loadButton},
                                                  {Qt::Key_Backtab, f.w.instructionsPanel},
                                                  {Qt::Key_Backtab, f.w.messageList},
                                                  {Qt::Key_Backtab, f.w.saveButton},
                                                  {Qt::Key_Backtab, f.w.operatorsEntry},
                                                  {Qt::Key_Backtab, f.w.transmitterCategoryChoice},
                                                  {Qt::Key_Backtab, f.w.operatorCategoryChoice},
                                                  {Qt::Key_Backtab, f.w.gridLocatorEntry},
                                                  {Qt::Key_Backtab, f.w.bandChoice},
                                                  {Qt::Key_Backtab, f.w.powerChoice},
                                                  {Qt::Key_Backtab, f.w.modeChoice},
                                                  {Qt::Key_Backtab, f.w.assistedChoice},
                                                  {Qt::Key_Backtab, f.w.clubEntry},
                                                  {Qt::Key_Backtab, f.w.loadButton}};
    const auto inView = [scroll](const QWidget *widget) {
        return QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
    };
    const auto where = [](const QRect &r) {
        return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    f.w.loadButton->setFocus();
    for (const auto &[key, control] : walk) {
        QTest::keyClick(QApplication::focusWidget(), key);
        settleLayout();
        QWidget *focus = QApplication::focusWidget();
        // An editable box's inner edit holds the focus on the box's behalf.
        if (focus && focus->parentWidget() != frameOf(f.w))
            focus = focus->parentWidget();
        QCOMPARE(focus, control);
        const QRect viewport = scroll->viewport()->rect();
        QVERIFY2(viewport.contains(inView(control)),
                 qPrintable(control->accessibleName() + u" at "_s + where(inView(control)) +
                            u" in "_s + where(viewport)));
        for (const QLabel *label : frameOf(f.w)->findChildren<QLabel *>()) {
            if (label->buddy() == control)
                QVERIFY2(viewport.contains(inView(label)),
                         qPrintable(label->text() + u" at "_s + where(inView(label))));
        }
        // The status line stays whole in view, however the form scrolls.
        const QRect status(f.w.statusLine->mapTo(root, QPoint(0, 0)), f.w.statusLine->size());
        QVERIFY2(root->rect().contains(status), qPrintable(where(status)));
        QVERIFY2(f.w.statusLine->visibleRegion() == QRegion(f.w.statusLine->rect()),
                 qPrintable(where(f.w.statusLine->visibleRegion().boundingRect())));
        QCOMPARE(f.w.statusLine->text(), u"WAITING TO BE FILLED IN"_s);
    }
}

void TestConverterWindow::statusLineReadAloud_data()
{
    QTest::addColumn<QStringList>("texts");
    const struct Case
    {
        const char *name;
        QStringList texts;
    } cases[] = {
        {"texts shown whole", {u"FILE LOADED"_s, u"please select an input file"_s}},
        {"a cut text, then one shown whole", {deepFailure(), u"FILE LOADED"_s}},
        {"a text shown whole, then two cut ones",
         {u"FILE LOADED"_s, deepFailure(), deepFailure().replace(u"Permission"_s, u"Access"_s)}},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.texts;
}

void TestConverterWindow::statusLineReadAloud()
{
    QFETCH(QStringList, texts);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(f.w.statusLine);
    for (const QString &text : texts) {
        setStatus(f.w, text);
        // Read whole, whether shown whole or cut.
        QCOMPARE(status->text(QAccessible::Name), text);
    }
}

void TestConverterWindow::statusLineAnnounced_data()
{
    statusLineReadAloud_data();
}

void TestConverterWindow::statusLineAnnounced()
{
    QFETCH(QStringList, texts);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    if (!screenReaderBridge())
        QSKIP("no accessibility bus: Qt sends no events to hear");
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(recordNameChange);
    const auto back = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
    for (const QString &text : texts) {
        nameChanges.clear();
        setStatus(f.w, text);
        // Told once, with the new name already in place.
        const QList<std::pair<QObject *, QString>> told = {{f.w.statusLine, text}};
        QList<std::pair<QObject *, QString>> ofStatus = nameChanges;
        ofStatus.removeIf([&f](const auto &change) { return change.first != f.w.statusLine; });
        QCOMPARE(ofStatus, told);
    }
}

void TestConverterWindow::messagesAnnounced()
{
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    if (!screenReaderBridge())
        QSKIP("no accessibility bus: Qt sends no events to hear");
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(recordNameChange);
    const auto back = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
    creations.clear();
    f.load(f.exportFile(smallExport));
    // Each entry made known as the list's new item, with its text.
    const QList<std::pair<QObject *, QString>> made = {{f.w.messageList, f.messages().value(0)},
                                                       {f.w.messageList, u"Read 3 QSO lines."_s}};
    QCOMPARE(creations, made);
}

void TestConverterWindow::failedSaveReadWhole_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("failureStart");
    QTest::addColumn<bool>("listed");
    // Paths are relative to the test's own folder; the system words the reason.
    QByteArray noBand = sampleExport;
    noBand.replace("CATEGORY-BAND: ALL\n", "");
    const struct Case
    {
        const char *name;
        QByteArray content;
        QString path;
        QString failureStart;
        bool listed;
    } cases[] = {
        {"a write failure on a deep path, cut on the status line", sampleExport,
         u"contests/2024/spring-field-day/"_s.repeated(4) + u"VK1ABC"_s,
         u"SAVE FAILED: "_s + u"contests/2024/spring-field-day/"_s.repeated(4) + u"VK1ABC: "_s,
         true},
        {"a header that cannot be completed", noBand, u"VK1ABC"_s,
         u"SAVE FAILED: the export has no CATEGORY-BAND line"_s, true},
        {"a path that looks like markup is shown as typed", sampleExport, u"<b>VK1ABC</b>/VK1ABC"_s,
         u"SAVE FAILED: <b>VK1ABC</b>/VK1ABC: "_s, true},
        {"a refusal stays on the status line alone", QByteArray(), u"VK1ABC"_s,
         u"please select an input file"_s, false},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.content << c.path << c.failureStart << c.listed;
}

void TestConverterWindow::failedSaveReadWhole()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    QFETCH(QString, failureStart);
    QFETCH(bool, listed);
    WindowFixture f;
    const WorkingFolder here(f.dir.path());
    QVERIFY(here.entered);
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    f.fillForm();
    if (!content.isEmpty())
        f.load(f.exportFile(content));
    const QStringList messagesBefore = f.messages();

    f.save(path);
    const QString failure = f.status();
    QVERIFY2(failure.startsWith(failureStart), qPrintable(failure));
    QVERIFY(!f.w.run.saved);
    if (listed) {
        // Whole in the message list, after the values the completion added.
        QCOMPARE(f.messages().last(), failure);
        QCOMPARE(f.messages().mid(messagesBefore.size()),
                 sampleFormMessages + QStringList{failure});
    } else {
        QCOMPARE(f.messages(), messagesBefore);
    }
    // The status line draws its text as a label of plain text would: no tag is
    // taken for markup.
    QLabel plain(f.w.statusLine->text());
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(f.w.statusLine->alignment());
    plain.setFont(f.w.statusLine->font());
    plain.setPalette(f.w.statusLine->palette());
    plain.resize(f.w.statusLine->size());
    QCOMPARE(f.w.statusLine->grab().toImage().convertToFormat(QImage::Format_RGB32),
             plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestConverterWindow::outcomeSpoken_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("spokenStart");
    // An empty content cancels the Load; an empty path skips the Save. Paths
    // are relative to the test's own folder.
    const struct Case
    {
        const char *name;
        QByteArray content;
        bool filled;
        QString savePath;
        QString spokenStart;
    } cases[] = {
        {"a Load", smallExport, false, u""_s, u"FILE LOADED"_s},
        {"a cancelled Load", QByteArray(), false, u""_s, u"NO FILE LOADED"_s},
        {"a refused Save", sampleExport, false, u"VK1ABC"_s,
         u"please fill in assist box with acceptable value"_s},
        {"a failed Save", sampleExport, true, u"no-such-folder/VK1ABC"_s,
         u"SAVE FAILED: no-such-folder/VK1ABC: "_s},
        {"a successful Save, which leaves the status line as it was", sampleExport, true,
         u"VK1ABC"_s, u"DATA SAVED TO: VK1ABC"_s},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.content << c.filled << c.savePath << c.spokenStart;
}

void TestConverterWindow::outcomeSpoken()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, filled);
    QFETCH(QString, savePath);
    QFETCH(QString, spokenStart);
    WindowFixture f;
    const WorkingFolder here(f.dir.path());
    QVERIFY(here.entered);
    f.w.root->show();
    QApplication::setActiveWindow(f.w.root.get());
    QVERIFY(QTest::qWaitForWindowActive(f.w.root.get()));
    settleLayout();
    const QSize size = f.w.root->size();
    const QList<QRect> places = controlPlaces(f.w);
    // Nothing is said before a command has run.
    QCOMPARE(shownNotifications(f.w), QStringList());

    if (filled)
        f.fillForm();
    pressFromKeyboard(f, f.w.loadButton, content.isEmpty() ? QString() : f.exportFile(content));
    QPushButton *pressed = f.w.loadButton;
    if (!savePath.isEmpty()) {
        pressFromKeyboard(f, f.w.saveButton, savePath);
        pressed = f.w.saveButton;
    }
    const QString statusAfter = f.status();

    const QStringList spoken = shownNotifications(f.w);
    QCOMPARE(spoken.size(), 1);
    QVERIFY2(spoken.first().startsWith(spokenStart), qPrintable(spoken.first()));
    if (spokenStart.startsWith(u"DATA SAVED TO: "_s))
        QCOMPARE(statusAfter, u"FILE LOADED"_s);
    else
        QCOMPARE(spoken.first(), statusAfter);
    // Said without moving the focus, the window's controls or its size.
    QCOMPARE(QApplication::focusWidget(), pressed);
    settleLayout();
    QCOMPARE(f.w.root->size(), size);
    QCOMPARE(controlPlaces(f.w), places);
}

void TestConverterWindow::outcomeAnnounced()
{
    WindowFixture f;
    const WorkingFolder here(f.dir.path());
    QVERIFY(here.entered);
    if (!screenReaderBridge())
        QSKIP("no accessibility bus: Qt sends no events to hear");
    const QAccessible::UpdateHandler handler =
        QAccessible::installUpdateHandler(recordNotification);
    const auto restore = qScopeGuard([handler] { QAccessible::installUpdateHandler(handler); });
    notificationsShown.clear();
    notificationRenames = 0;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    // The window's start is no outcome.
    QCOMPARE(notificationsShown, QStringList());

    // Each outcome appears once, already named, even one that repeats the last.
    // Without a window manager the window may never have the keyboard's focus:
    // each outcome then comes a moment after its command, and one still waiting
    // would give way to the next command's, so each is waited for.
    pressFromKeyboard(f, f.w.loadButton, f.exportFile(sampleExport));
    QTRY_COMPARE(notificationsShown.size(), 1);
    pressFromKeyboard(f, f.w.saveButton);
    QTRY_COMPARE(notificationsShown.size(), 2);
    pressFromKeyboard(f, f.w.saveButton);
    QTRY_COMPARE(notificationsShown.size(), 3);
    f.fillForm();
    pressFromKeyboard(f, f.w.saveButton, u"no-such-folder/VK1ABC"_s);
    QTRY_COMPARE(notificationsShown.size(), 4);
    pressFromKeyboard(f, f.w.saveButton, u"VK1ABC"_s);
    QTRY_COMPARE(notificationsShown.size(), 5);
    pressFromKeyboard(f, f.w.saveButton);
    QTRY_COMPARE(notificationsShown.size(), 6);
    const QString failure = f.messages().filter(u"SAVE FAILED: "_s).value(0);
    QVERIFY2(failure.startsWith(u"SAVE FAILED: no-such-folder/VK1ABC: "_s),
             qPrintable(f.messages().join(u'\n')));
    const QString refused = u"please fill in assist box with acceptable value"_s;
    const QStringList expected = {u"FILE LOADED"_s,
                                  refused,
                                  refused,
                                  failure,
                                  u"DATA SAVED TO: VK1ABC"_s,
                                  u"already saved please load new file"_s};
    QCOMPARE(notificationsShown, expected);
    // Nothing comes again once the waits are over.
    QTest::qWait(800);
    QCOMPARE(notificationsShown, expected);
    QCOMPARE(notificationRenames, 0);
}

void TestConverterWindow::outcomeWaitsForTheFocus_data()
{
    QTest::addColumn<bool>("focusReturns");
    QTest::addColumn<bool>("savedAtOnce");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("the focus comes back") << true << false << u"FILE LOADED"_s;
    QTest::newRow("the focus stays away") << false << false << u"FILE LOADED"_s;
    // Before the Load's outcome was said, which gives way to the Save's.
    QTest::newRow("Save pressed as soon as the focus is back")
        << true << true << u"please fill in assist box with acceptable value"_s;
}

void TestConverterWindow::outcomeWaitsForTheFocus()
{
    QFETCH(bool, focusReturns);
    QFETCH(bool, savedAtOnce);
    QFETCH(QString, spoken);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowActive(f.w.root.get()));
    // As after a dialog: another window has the focus when the command ends.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));

    f.load(f.exportFile(sampleExport));
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(shownNotifications(f.w), QStringList());
    if (focusReturns) {
        f.w.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.w.root.get()));
    }
    if (savedAtOnce)
        f.save(u"VK1ABC"_s);
    QTRY_COMPARE(shownNotifications(f.w), QStringList{spoken});
    // Said once: nothing comes after it once every wait is over.
    QTest::qWait(1000);
    QCOMPARE(shownNotifications(f.w), QStringList{spoken});
}

void TestConverterWindow::failedLoadTellsWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reasonAfterPath");
    // An empty content names a file that is not there; an empty reason stands
    // for the system's own words, which differ between systems.
    const struct Case
    {
        const char *name;
        const char *fileName;
        QByteArray content;
        const char *reasonAfterPath;
    } cases[] = {
        {"a header line without a colon", "VK1ABC_A1.txt", "START-OF-LOG: 3.0\nNO COLON\n",
         ": line 2 is a header line without a colon"},
        {"a file that is not there", "VK1ABC_A1.txt", QByteArray(), ""},
        {"a folder", ".", QByteArray(), ": it is a folder"},
        {"a name that looks like markup", "<b>VK1ABC<b>.txt", "START-OF-LOG: 3.0\nNO COLON\n",
         ": line 2 is a header line without a colon"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.fileName) << c.content
                              << QString::fromUtf8(c.reasonAfterPath);
}

void TestConverterWindow::failedLoadTellsWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reasonAfterPath);
    WindowFixture f;
    f.w.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.root.get()));
    if (!content.isEmpty() && !QFile(f.dir.filePath(name)).open(QIODevice::WriteOnly))
        QSKIP("this system's file names cannot hold that name");
    const QString path =
        content.isEmpty() ? QDir::cleanPath(f.dir.filePath(name)) : f.exportFile(content, name);
    const QString verb = content.isEmpty() ? u"Cannot open "_s : u"Cannot read "_s;

    f.load(path);
    // The status line stays the report; its tooltip and its description say why,
    // and a screen reader hears both.
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    QCOMPARE(f.w.statusLine->text(), u"FILE LOADING FAILED"_s);
    const QString reason = shownToolTip(f.w.statusLine->toolTip());
    if (reasonAfterPath.isEmpty())
        QVERIFY2(reason.startsWith(verb + path + u": "_s) &&
                     reason.size() > verb.size() + path.size() + 2,
                 qPrintable(reason));
    else
        QCOMPARE(reason, verb + path + reasonAfterPath);
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(f.w.statusLine);
    QCOMPARE(status->text(QAccessible::Name), u"FILE LOADING FAILED"_s);
    QCOMPARE(status->text(QAccessible::Description), reason);
    QCOMPARE(shownNotifications(f.w), QStringList{u"FILE LOADING FAILED: "_s + reason});

    // The next outcome takes the reason away.
    f.load(f.exportFile(smallExport));
    QCOMPARE(f.w.statusLine->toolTip(), QString());
    QCOMPARE(status->text(QAccessible::Description), QString());
}

void TestConverterWindow::activeAfterDialog_data()
{
    QTest::addColumn<int>("dialog");
    const struct Case
    {
        const char *name;
        int dialog;
    } cases[] = {{"the open dialog", 0}, {"the save dialog", 1}, {"the \"Exception\" box", 2}};
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.dialog;
}

void TestConverterWindow::activeAfterDialog()
{
    QFETCH(int, dialog);
    WindowFixture f;
    f.w.root->show();
    QApplication::setActiveWindow(f.w.root.get());
    QVERIFY(QTest::qWaitForWindowActive(f.w.root.get()));
    if (dialog == 1) {
        f.load(f.exportFile(sampleExport));
        f.fillForm();
    }
    // Qt's own file dialogs, as on a desktop without a platform theme.
    const ConverterWindow real;
    f.w.askOpenFile = real.askOpenFile;
    f.w.askSaveFile = real.askSaveFile;
    QWidget *before = dialog == 0 ? static_cast<QWidget *>(f.w.loadButton) : f.w.saveButton;
    before->setFocus();
    bool closed = false;
    QTimer::singleShot(0, [&closed] {
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            closed = true;
            modal->reject();
        }
    });
    if (dialog == 2)
        showException(f.w.root.get(), u"a failure"_s);
    else
        QTest::keyClick(before, Qt::Key_Space);
    QVERIFY(closed);

    // The window is active again and its controls are told of the focus, which
    // is what a screen reader follows.
    QTRY_COMPARE(QApplication::activeWindow(), f.w.root.get());
    QWidget *next = dialog == 0 ? static_cast<QWidget *>(f.w.clubEntry) : f.w.messageList;
    FocusInCount told;
    next->installEventFilter(&told);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
    QCOMPARE(told.count, 1);
}

void TestConverterWindow::windowRefitsAfterFontChange_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("points");
    // The window starts in Fusion with DejaVu Sans 9, and fits the screen.
    const struct Case
    {
        const char *name;
        const char *style;
        int points;
    } cases[] = {
        {"a font too large for the screen", "fusion", 22},
        {"a slightly larger font", "fusion", 11},
        {"another style", "windows", 9},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.style) << c.points;
}

void TestConverterWindow::windowRefitsAfterFontChange()
{
    QFETCH(QString, style);
    QFETCH(int, points);
    const QFont startFont(u"DejaVu Sans"_s, 9);
    const StyleAndFont look(u"fusion"_s, startFont);
    WindowFixture f;
    QMainWindow *root = qobject_cast<QMainWindow *>(f.w.root.get());
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root));
    settleLayout();
    const QSize first = root->size();
    const QRect available = root->screen()->availableGeometry();
    QCOMPARE(root->findChild<QScrollArea *>(), nullptr);
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            settleLayout();
        }
    };
    // After the change the window is decided as at start: as its controls make
    // it where it fits the screen, scrolling within the screen where it does not.
    QApplication::setStyle(style);
    QApplication::setFont(QFont(u"DejaVu Sans"_s, points));
    settle();
    QWidget *content = frameOf(f.w)->parentWidget();
    const int titleBar = root->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const bool fits = content->sizeHint().width() <= available.width() &&
                      content->sizeHint().height() <= available.height() - titleBar;
    QVERIFY(root->width() <= available.width() && root->height() <= available.height());
    QCOMPARE(root->findChild<QScrollArea *>() == nullptr, fits);
    if (fits)
        QCOMPARE(root->size(), content->sizeHint());
    QCOMPARE(fits, points < 22);

    // Back at the first font and style, the first size.
    QApplication::setStyle(u"fusion"_s);
    QApplication::setFont(startFont);
    settle();
    QCOMPARE(root->findChild<QScrollArea *>(), nullptr);
    QCOMPARE(root->size(), first);
}

QTEST_MAIN(TestConverterWindow)
#include "tst_converter_window.moc"
