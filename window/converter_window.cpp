// Builds the converter window: the controls in their grid, row by row, with
// the listed values of the choice boxes; and the status line and message list
// that the commands report on.
#include "converter_window.h"

#include "control_sizes.h"
#include "help_text.h"
#include "program_icon.h"
#include "program_run.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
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
#include <algorithm>
#include <iterator>

namespace {

QComboBox *choiceBox(QWidget *parent, const QStringList &listed, int dropDownRows)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // The operator's text stays exactly as typed: no item is added on Enter and
    // no case-insensitive completer rewrites "ssb" into "SSB".
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    box->addItems(listed);
    box->setCurrentIndex(-1);
    box->setMaxVisibleItems(dropDownRows);
    return box;
}

// The message list, its view moved only by the operator.
QListWidget *messageList(QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setAccessibleName(QStringLiteral("Messages"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// The instructions panel, scrolled only by the wheel or the keyboard.
QPlainTextEdit *instructionsPanel(QWidget *parent)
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

// The width the status line may fill: that of column 0 as its other controls
// make it.
int statusWidth(const QLabel *status)
{
    const auto *grid = qobject_cast<const QGridLayout *>(status->parentWidget()->layout());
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
    for (QLineEdit *edit : {w.eClub, w.eGL, w.eOp})
        sizeEntry(edit);
    for (QComboBox *box : {w.cbxAssist, w.cbxMode, w.cbxBand, w.cbxPower, w.cbxCatOp, w.cbxTrans})
        sizeChoice(box);
    sizeMessageList(w.msgs);
    sizeInstructionsPanel(w.T);
}

// Where the window as its controls make it fits the screen's free area, it
// stands so; where it does not, it opens within that area and its content
// scrolls, following the keyboard's focus. The title bar that a desktop adds
// is not known before the window is shown: the style's height for one is kept
// free for it.
void placeContent(QMainWindow *window, QWidget *content, QWidget *form)
{
    const QSize natural = content->sizeHint();
    const QRect available = window->screen()->availableGeometry();
    const QSize room(available.width(),
                     available.height() - window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    if (natural.width() <= room.width() && natural.height() <= room.height()) {
        window->setCentralWidget(content);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    window->setCentralWidget(scroll);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    window->resize((natural + QSize(bar, bar)).boundedTo(room));
    // The whole control that takes the focus comes into view, and the form's
    // margin around it; ensureWidgetVisible would bring only a text's cursor.
    QObject::connect(
        qApp, &QApplication::focusChanged, scroll, [form, scroll](QWidget *, QWidget *now) {
            if (!now || !form->isAncestorOf(now))
                return;
            while (now->parentWidget() != form)
                now = now->parentWidget();
            const QRect place(now->mapTo(scroll->widget(), QPoint(0, 0)), now->size());
            const int margin = form->layout()->contentsMargins().left();
            scroll->ensureVisible(place.center().x(), place.center().y(),
                                  place.width() / 2 + margin, place.height() / 2 + margin);
        });
}

} // namespace

ConverterWindow::ConverterWindow()
    : askOpenFile(
          [](QWidget *parent, const QString &title, const QString &folder, const QString &filters) {
              return QFileDialog::getOpenFileName(parent, title, folder, filters);
          }),
      askSaveFile(
          [](QWidget *parent, const QString &title, const QString &folder, const QString &filters) {
              return QFileDialog::getSaveFileName(parent, title, folder, filters);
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
    auto *frm = new QWidget(content);
    rootGrid->addWidget(frm, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *grid = new QGridLayout(frm);
    grid->setContentsMargins(10, 10, 10, 10);

    const auto label = [&](const QString &text, int row, int column = 0) {
        auto *l = new QLabel(text, frm);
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
        auto *e = new QLineEdit(frm);
        beside(l, e, row);
        return e;
    };
    const auto choice = [&](const QString &caption, int row, const QStringList &listed, int rows) {
        QLabel *l = label(caption, row);
        QComboBox *box = choiceBox(frm, listed, rows);
        beside(l, box, row);
        return box;
    };
    const auto button = [&](const QString &text, int row, void (*command)(ConverterWindow &)) {
        auto *b = new QPushButton(text, frm);
        grid->addWidget(b, gridRow(row), 0, Qt::AlignCenter);
        QObject::connect(b, &QPushButton::clicked, b, [&w, command] {
            runCommand(w.root.get(), [&w, command] { command(w); });
        });
        return b;
    };

    // The order of creation and the row numbers are the form's own: Band is made
    // before Power, and the status line before Grid Locator, on purpose.
    label(QStringLiteral(PELTRO_TITLE " - Version: ") + prog_vsn, 0);
    w.load = button(QStringLiteral("Load"), 10, commands.load);
    w.eClub = entry(QStringLiteral("Club:"), 20);
    w.cbxAssist = choice(QStringLiteral("Assisted:"), 21, assistValues, 2);
    w.cbxMode = choice(QStringLiteral("Mode:"), 30, modeValues, 6);
    w.cbxBand = choice(QStringLiteral("Band (if band is ONE):"), 70, bandValues, 6);
    w.cbxPower = choice(QStringLiteral("Power:"), 50, powerValues, 3);
    label(QString(), 125)->setObjectName(QStringLiteral("messageBlank"));
    // The status line fills its cell with its text centred; setStatus cuts every
    // text to the column's width, so no text moves a control or widens the window.
    w.message = new QLabel(frm);
    w.message->setObjectName(QStringLiteral("message"));
    // Paths and reasons come from outside: a file named <b>VK1ABC</b> shows as typed.
    w.message->setTextFormat(Qt::PlainText);
    w.message->setAlignment(Qt::AlignCenter);
    grid->addWidget(w.message, gridRow(130), 0);
    w.eGL = entry(QStringLiteral("Grid Locator:"), 80);
    w.cbxCatOp = choice(QStringLiteral("Category operator:"), 90, catOpValues, 6);
    w.cbxTrans = choice(QStringLiteral("Category transmitter:"), 100, transValues, 6);
    w.eOp = entry(QStringLiteral("Operator call signs (normal callsigns only - no contest calls):"),
                  120);
    w.save = button(QStringLiteral("Save"), 140, commands.save);

    w.msgs = messageList(frm);
    grid->addWidget(w.msgs, gridRow(180), 0, 1, 2, Qt::AlignCenter);

    w.T = instructionsPanel(frm);
    grid->addWidget(w.T, gridRow(20), 4, gridRowSpan(20, 158), 1, Qt::AlignTop);
    w.T->setPlainText(instructions());
    label(QStringLiteral("Please scroll for remaining instructions"), 160, 4);

    // Measured once the style has polished every control, which may give it the
    // font and frame that it shows.
    content->ensurePolished();
    sizeControls(w);
    placeContent(root, content, frm);

    // Set once every control of column 0 is placed, which fixes the width it may fill.
    setStatus(w, QStringLiteral("WAITING TO BE FILLED IN"));

    // The keyboard walks the form from top to bottom as it stands on screen,
    // not in the order in which the controls were made.
    QWidget *const order[] = {w.load,    w.eClub, w.cbxAssist, w.cbxMode,  w.cbxPower,
                              w.cbxBand, w.eGL,   w.cbxCatOp,  w.cbxTrans, w.eOp,
                              w.save,    w.msgs,  w.T};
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

void setStatus(ConverterWindow &w, const QString &text)
{
    w.status = text;
    const QString shown =
        w.message->fontMetrics().elidedText(text, Qt::ElideMiddle, statusWidth(w.message));
    // A cut text is read whole from its tooltip, and by screen readers as the
    // label's name. A text shown whole is the name itself, and the label then
    // announces each change; an explicit name announces only when it is set.
    // Each order below sends the one name-changed event after the name is right.
    const QString whole = shown == text ? QString() : text;
    w.message->setToolTip(whole);
    w.message->setAccessibleDescription(whole);
    if (!whole.isEmpty())
        w.message->setAccessibleName(whole);
    w.message->setText(shown);
    if (whole.isEmpty() && !w.message->accessibleName().isEmpty())
        w.message->setAccessibleName(QString());
}

QString statusText(const ConverterWindow &w)
{
    return w.status;
}

void appendMessage(ConverterWindow &w, const QString &text)
{
    w.msgs->addItem(text);
    // The list tells screen readers of its new row itself only as a change of
    // its model, which Qt 6.4's bridge to AT-SPI passes on as no event at all.
    QAccessibleEvent added(w.msgs, QAccessible::ObjectCreated);
    added.setChild(w.msgs->count() - 1);
    QAccessible::updateAccessibility(&added);
}

Report messageReport(ConverterWindow &w)
{
    return [&w](const QString &text) { appendMessage(w, text); };
}

void showOutcome(ConverterWindow &w, const CommandOutcome &outcome)
{
    if (outcome.status)
        setStatus(w, *outcome.status);
    for (const QString &message : outcome.messages)
        appendMessage(w, message);
}
