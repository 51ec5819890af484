// Builds the converter window: the controls in their grid, row by row, with
// the listed values of the choice boxes; and the status line and message list
// that the commands report on.
#include "converter_window.h"

#include "control_sizes.h"
#include "help_text.h"
#include "program_icon.h"
#include "program_run.h"
#include "spoken_outcome.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

// An editable choice box whose edit field has no completer. standIn is a
// completer of the window's own, given to the edit field only while the box
// takes it in: Qt gives an edit field that has none a default one, case
// insensitive, which would rewrite "ssb" into "SSB", at far more cost than
// one completer for all the boxes.
QComboBox *choiceBox(QWidget *parent, const QStringList &listed, int dropDownRows,
                     QCompleter *standIn)
{
    auto *box = new QComboBox(parent);
    // Listed before the box has its edit field, which starts empty: a box
    // listed once editable writes its first value into the field, laying out
    // its text, only for the field to be emptied again.
    box->addItems(listed);
    box->setCurrentIndex(-1);
    // Made editable through its own edit field rather than setEditable, which
    // also builds the drop-down list before the window is first shown: Qt
    // builds it on its first opening instead, in the same form wherever the
    // style opens an editable box's list below it, as Fusion and the Windows
    // styles do. Where the style opens it as a menu, it gets the scroll bar
    // that setEditable gives it, as it gives the edit field the box's palette.
    auto *edit = new QLineEdit(box);
    edit->setPalette(box->palette());
    edit->setCompleter(standIn);
    box->setLineEdit(edit);
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    if (box->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, box))
        box->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The operator's text stays exactly as typed: no item is added on Enter and
    // no completer rewrites it.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->setMaxVisibleItems(dropDownRows);
    return box;
}

// The message list, its view moved only by the operator.
QListWidget *makeMessageList(QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setAccessibleName(QStringLiteral("Messages"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// The instructions panel, scrolled only by the wheel or the keyboard.
QPlainTextEdit *makeInstructionsPanel(QWidget *parent)
{
    auto *panel = new QPlainTextEdit(parent);
    panel->setAccessibleName(QStringLiteral("Instructions"));
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab belongs to the keyboard's walk through the window, not to the text.
    panel->setTabChangesFocus(true);
    return panel;
}

// The form's row numbers fix only the order from top to bottom. A Qt grid puts
// spacing between every row that a span covers, so the rows in use are packed
// into consecutive grid rows.
constexpr int formRows[] = {0, 10, 20, 21, 30, 50, 70, 80, 90, 100, 120, 125, 130, 140, 160, 180};

int gridRow(int formRow)
{
    return int(std::lower_bound(std::begin(formRows), std::end(formRows), formRow) -
               std::begin(formRows));
}

// Grid rows covered by a span over the form's rows first to last.
int gridRowSpan(int first, int last)
{
    return gridRow(last + 1) - gridRow(first);
}

// The width the status line may fill: that of the form's column 0 as its
// other controls make it.
int statusWidth(const QWidget *form, const QLabel *status)
{
    const auto *grid = qobject_cast<const QGridLayout *>(form->layout());
    int width = 0;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        const QLayoutItem *item = grid->itemAt(i);
        if (column == 0 && columnSpan == 1 && item->widget() != status)
            width = std::max(width, item->sizeHint().width());
    }
    return width;
}

// Sizes every control in characters and lines of the font it shows: entries
// and choice boxes 32 characters, the list 80 by ten entries, the panel 80 by
// twenty lines; and again after each change of a control's font or style.
void sizeControls(const ConverterWindow &w)
{
    for (QLineEdit *edit : {w.clubEntry, w.gridLocatorEntry, w.operatorsEntry})
        sizeEntry(edit);
    for (QComboBox *box : {w.assistedChoice, w.modeChoice, w.bandChoice, w.powerChoice,
                           w.operatorCategoryChoice, w.transmitterCategoryChoice})
        sizeChoice(box);
    sizeMessageList(w.messageList);
    sizeInstructionsPanel(w.instructionsPanel);
}

// The label that names a field, made as its buddy; none for other controls.
const QLabel *labelOf(const QWidget *form, const QWidget *control)
{
    for (const QLabel *label : form->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == control)
            return label;
    }
    return nullptr;
}

// The form inside an area that scrolls it, following the keyboard's focus,
// with the status line below the area.
QScrollArea *scrollingForm(QMainWindow *window, QWidget *content, QWidget *form, QLabel *status)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The area is no control of its own: the keyboard's walk passes over it
    // to the controls it shows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // The outcome of a command stays whole in view however far the form is scrolled.
    auto *scrolledAndStatus = new QWidget;
    auto *column = new QVBoxLayout(scrolledAndStatus);
    const int margin = form->layout()->contentsMargins().left();
    column->setContentsMargins(0, 0, 0, margin);
    column->addWidget(scroll, 1);
    column->addWidget(status);
    window->setCentralWidget(scrolledAndStatus);
    // The whole control that takes the focus comes into view with its label,
    // and the form's margin around them; ensureWidgetVisible would bring only
    // a text's cursor. Where both do not fit, the label's side wins.
    QObject::connect(
        qApp, &QApplication::focusChanged, scroll, [form, scroll, margin](QWidget *, QWidget *now) {
            if (!now || !form->isAncestorOf(now))
                return;
            while (now->parentWidget() != form)
                now = now->parentWidget();
            QRect place(now->mapTo(scroll->widget(), QPoint(0, 0)), now->size());
            if (const QLabel *label = labelOf(form, now))
                place |= QRect(label->mapTo(scroll->widget(), QPoint(0, 0)), label->size());
            scroll->ensureVisible(place.right(), place.bottom(), margin, margin);
            scroll->ensureVisible(place.left(), place.top(), margin, margin);
        });
    return scroll;
}

// Where the window as its controls make it fits the screen's free area, it
// stands so; where it does not, it opens within that area and its form
// scrolls, with the status line kept in view below it. Decided again on each
// call, by the same rule. The title bar that a desktop adds is not known
// before the window is shown: the style's height for one is kept free for it.
void placeContent(QMainWindow *window, QWidget *content, QWidget *form, QLabel *status)
{
    // Measured with the status line in its row of the form, as at start.
    auto *scroll = window->findChild<QScrollArea *>();
    auto *grid = qobject_cast<QGridLayout *>(form->layout());
    if (scroll)
        grid->addWidget(status, gridRow(130), 0);
    const QSize natural = content->sizeHint();
    const QRect available = window->screen()->availableGeometry();
    const QSize room(available.width(),
                     available.height() - window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    if (natural.width() <= room.width() && natural.height() <= room.height()) {
        if (scroll)
            scroll->takeWidget();
        if (window->centralWidget() != content)
            window->setCentralWidget(content);
        if (window->isVisible()) {
            // The window's smallest size follows its controls only once its
            // layout has taken them in; until then it would hold the window large.
            window->layout()->activate();
            window->resize(natural);
        }
        return;
    }
    if (scroll) {
        grid->removeWidget(status);
        scroll->parentWidget()->layout()->addWidget(status);
    } else {
        window->takeCentralWidget();
        grid->removeWidget(status);
        scroll = scrollingForm(window, content, form, status);
    }
    // As large as the form, its scroll bars and the status line below need,
    // where the screen has room for it.
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int below = scroll->parentWidget()->layout()->spacing() + status->sizeHint().height() +
                      grid->contentsMargins().bottom();
    window->layout()->activate();
    window->resize((content->sizeHint() + QSize(bar, bar + below)).boundedTo(room));
}

void showStatus(ConverterWindow &w, const QString &text, const QString &reason)
{
    w.status = text;
    w.statusReason = reason;
    const QString shown = w.statusLine->fontMetrics().elidedText(
        text, Qt::ElideMiddle, statusWidth(w.clubEntry->parentWidget(), w.statusLine));
    // A cut text is read whole from its tooltip, and by screen readers as the
    // label's name. A text shown whole is the name itself, and the label then
    // announces each change; an explicit name announces only when it is set.
    // Each order below sends the one name-changed event after the name is right.
    const QString whole = shown == text ? QString() : text;
    QStringList detail;
    if (!whole.isEmpty())
        detail << whole;
    if (!reason.isEmpty())
        detail << reason;
    const QString details = detail.join(u'\n');
    // A tooltip that looks like markup is drawn as markup: a path such as
    // <b>VK1ABC</b> is given as escaped text so that it shows as it is.
    w.statusLine->setToolTip(
        details.isEmpty() ? QString() : Qt::convertFromPlainText(details, Qt::WhiteSpaceNormal));
    w.statusLine->setAccessibleDescription(details);
    if (!whole.isEmpty())
        w.statusLine->setAccessibleName(whole);
    w.statusLine->setText(shown);
    if (whole.isEmpty() && !w.statusLine->accessibleName().isEmpty())
        w.statusLine->setAccessibleName(QString());
}

} // namespace

ConverterWindow::ConverterWindow()
    : askOpenFile(
          [](QWidget *parent, const QString &title, const QString &folder, const QString &filters) {
              const QString path = QFileDialog::getOpenFileName(parent, title, folder, filters);
              reactivateAfterDialog(parent);
              return path;
          }),
      askSaveFile(
          [](QWidget *parent, const QString &title, const QString &folder, const QString &filters) {
              const QString path = QFileDialog::getSaveFileName(parent, title, folder, filters);
              reactivateAfterDialog(parent);
              return path;
          })
{}

ConverterWindow::~ConverterWindow() = default;

void buildWindow(ConverterWindow &w, const ButtonCommands &commands)
{
    // A main window, which screen readers know as the program's frame.
    auto *root = new QMainWindow;
    w.root.reset(root);
    root->setWindowTitle(QStringLiteral(PELTRO_TITLE));
    root->setWindowIcon(QIcon::fromTheme(QStringLiteral(PELTRO_APP_ID), builtInIcon()));

    auto *content = new QWidget;
    auto *rootGrid = new QGridLayout(content);
    rootGrid->setContentsMargins(0, 0, 0, 0);
    auto *formWidget = new QWidget(content);
    rootGrid->addWidget(formWidget, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *grid = new QGridLayout(formWidget);
    grid->setContentsMargins(10, 10, 10, 10);

    const auto label = [&](const QString &text, int row, int column = 0) {
        auto *l = new QLabel(text, formWidget);
        grid->addWidget(l, gridRow(row), column, Qt::AlignCenter);
        return l;
    };
    // A field stands in column 1 beside its label, made just before it, which
    // names it for the keyboard (its buddy) and for screen readers.
    const auto beside = [&](QLabel *caption, QWidget *field, int row) {
        grid->addWidget(field, gridRow(row), 1, Qt::AlignLeft);
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
    };
    const auto entry = [&](const QString &caption, int row) {
        QLabel *l = label(caption, row);
        auto *e = new QLineEdit(formWidget);
        // An entry never focused before reports its caret just ahead of its
        // focus, and a screen reader then takes the focus as moved without
        // saying so: with the caret placed now, the first Tab reports none.
        e->setCursorPosition(0);
        beside(l, e, row);
        return e;
    };
    // Lent to each choice box's edit field while the box takes it in.
    QCompleter standIn;
    const auto choice = [&](const QString &caption, int row, const QStringList &listed, int rows) {
        QLabel *l = label(caption, row);
        QComboBox *box = choiceBox(formWidget, listed, rows, &standIn);
        beside(l, box, row);
        return box;
    };
    const auto button = [&](const QString &text, int row, void (*command)(ConverterWindow &)) {
        auto *b = new QPushButton(text, formWidget);
        grid->addWidget(b, gridRow(row), 0, Qt::AlignCenter);
        QObject::connect(b, &QPushButton::clicked, b, [&w, command] {
            runCommand(w.root.get(), [&w, command] { command(w); });
        });
        return b;
    };

    // The order of creation and the row numbers are the form's own: Band is made
    // before Power, and the status line before Grid Locator, on purpose.
    label(QStringLiteral(PELTRO_TITLE " - Version: ") + converterVersion, 0);
    w.loadButton = button(QStringLiteral("Load"), 10, commands.load);
    w.clubEntry = entry(QStringLiteral("Club:"), 20);
    w.assistedChoice = choice(QStringLiteral("Assisted:"), 21, assistedValues, 2);
    w.modeChoice = choice(QStringLiteral("Mode:"), 30, modeValues, 6);
    w.bandChoice = choice(QStringLiteral("Band (if band is ONE):"), 70, bandValues, 6);
    w.powerChoice = choice(QStringLiteral("Power:"), 50, powerValues, 3);
    QLabel *const blank = label(QString(), 125);
    blank->setObjectName(QStringLiteral("blankAboveStatusLine"));
    // The status line fills its cell with its text centred; setStatus cuts every
    // text to the column's width, so no text moves a control or widens the window.
    w.statusLine = new QLabel(formWidget);
    w.statusLine->setObjectName(QStringLiteral("statusLine"));
    // Paths and reasons come from outside: a file named <b>VK1ABC</b> shows as typed.
    w.statusLine->setTextFormat(Qt::PlainText);
    w.statusLine->setAlignment(Qt::AlignCenter);
    grid->addWidget(w.statusLine, gridRow(130), 0);
    w.gridLocatorEntry = entry(QStringLiteral("Grid Locator:"), 80);
    w.operatorCategoryChoice =
        choice(QStringLiteral("Category operator:"), 90, operatorCategoryValues, 6);
    w.transmitterCategoryChoice =
        choice(QStringLiteral("Category transmitter:"), 100, transmitterCategoryValues, 6);
    w.operatorsEntry = entry(
        QStringLiteral("Operator call signs (normal callsigns only - no contest calls):"), 120);
    w.saveButton = button(QStringLiteral("Save"), 140, commands.save);

    w.messageList = makeMessageList(formWidget);
    grid->addWidget(w.messageList, gridRow(180), 0, 1, 2, Qt::AlignCenter);

    w.instructionsPanel = makeInstructionsPanel(formWidget);
    grid->addWidget(w.instructionsPanel, gridRow(20), 4, gridRowSpan(20, 158), 1, Qt::AlignTop);
    w.instructionsPanel->setPlainText(instructions());
    label(QStringLiteral("Please scroll for remaining instructions"), 160, 4);

    // Measured once the style has polished every control, which may give it the
    // font and frame that it shows.
    content->ensurePolished();
    sizeControls(w);
    // Set once every control of column 0 is placed and sized, which fixes the
    // width it may fill, and before the window is measured: an empty label asks
    // for a line's spacing, a text only for its own height, and a hidden label's
    // new text does not make its layout measure again. No command has run, so
    // nothing is spoken.
    restoreStatus(w, QStringLiteral("WAITING TO BE FILLED IN"));
    placeContent(root, content, formWidget, w.statusLine);

    // A new font, style or screen may make the window fit where it did not, or
    // no longer fit: decided again as at start once the controls are measured,
    // and the status line cut anew to its column.
    refitOnChange(root, [&w, root, content, formWidget, blank] {
        // Qt 6.4 measures a label made with empty text only once, in its first
        // font: it is asked to measure its blank line again.
        blank->setWordWrap(false);
        // The controls' new sizes reach the form's layouts before it is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        placeContent(root, content, formWidget, w.statusLine);
        showStatus(w, w.status, w.statusReason);
    });
    w.spokenOutcome = outcomeNotification(root);

    // The keyboard walks the form from top to bottom as it stands on screen,
    // not in the order in which the controls were made.
    QWidget *const order[] = {w.loadButton,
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
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

void restoreStatus(ConverterWindow &w, const QString &text)
{
    showStatus(w, text, QString());
}

void setStatus(ConverterWindow &w, const QString &text, const QString &reason)
{
    showStatus(w, text, reason);
    speakOutcome(w.spokenOutcome, reason.isEmpty() ? text : text + QStringLiteral(": ") + reason);
}

QString statusText(const ConverterWindow &w)
{
    return w.status;
}

void appendOutcome(ConverterWindow &w, const QString &text)
{
    appendMessage(w, text);
    speakOutcome(w.spokenOutcome, text);
}

void appendMessage(ConverterWindow &w, const QString &text)
{
    w.messageList->addItem(text);
    // The list tells screen readers of its new row itself only as a change of
    // its model, which Qt 6.4's bridge to AT-SPI passes on as no event at all.
    QAccessibleEvent added(w.messageList, QAccessible::ObjectCreated);
    added.setChild(w.messageList->count() - 1);
    QAccessible::updateAccessibility(&added);
}

Report messageReport(ConverterWindow &w)
{
    return [&w](const QString &text) { appendMessage(w, text); };
}

void showOutcome(ConverterWindow &w, const CommandOutcome &outcome)
{
    if (outcome.status) {
        // A failed Save's reason is its status text itself; a failed Load's is
        // told beside the status.
        const QString reason =
            outcome.failure && outcome.failure != outcome.status ? *outcome.failure : QString();
        setStatus(w, *outcome.status, reason);
    }
    if (outcome.restoredStatus)
        restoreStatus(w, *outcome.restoredStatus);
    for (qsizetype i = 0; i < outcome.messages.size(); ++i) {
        // With no status of its own, the command's last entry is its outcome: a
        // Save's "DATA SAVED TO: ".
        if (!outcome.status && i == outcome.messages.size() - 1)
            appendOutcome(w, outcome.messages[i]);
        else
            appendMessage(w, outcome.messages[i]);
    }
}
