// Builds the converter window: the controls in their grid, their sizes in
// characters, the listed values of the choice boxes and the help text; and the
// run around it: the status line, the "Exception" box and start-up reporting.
#include "converter_window.h"

#include "load_command.h"
#include "save_command.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace {

// The help text around the one value it takes in, the version in step (4).
const QString instructionsBeforeVersion =
    QStringLiteral("\n"
                   "INSTRUCTIONS\n"
                   "(1) Set up PELTRO 4.15 so that the log is saved in the correct folder\n"
                   "for the contest, then take part in the contest.\n"
                   "\n"
                   "(2) After the contest, fill in the required header details in PELTRO\n"
                   "4.15 as before. Select \u201cView Log\u201d to display the full log file.\n"
                   "Click \u201cExp. Cabrillo Log\u201d, complete the additional fields, then\n"
                   "click \u201cCreate Log\u201d. The resulting file is named in the form\n"
                   "callsign_category.log, for example VK1ABC_A1.LOG.\n"
                   "\n"
                   "(3) Save the PELTRO text file in the correct PELTRO folder under your\n"
                   "call sign, for example VK1ABC_A1.txt.\n"
                   "\n"
                   "(4) Download the ZEFTU PELTRO Converter - version ");

const QString instructionsAfterVersion = QStringLiteral(
    " from\n"
    "https://converter.example.org/download and install it in the correct\n"
    "PELTRO folder for the particular contest.\n"
    "\n"
    "(5) Run the conversion program. The first time it runs, your\n"
    "computer's protection programs may take a while to check it before\n"
    "the window opens.\n"
    "\n"
    "(6) Insert the additional information required for the header\n"
    "CLUB - if you are participating as a club, otherwise leave blank\n"
    "ASSISTED - either assisted or non-assisted\n"
    "MODE - as appropriate \u2013 if both SSB and FM, use SSB, or \u201cMixed\u201d\n"
    "if log contains more than one mode\n"
    "POWER - HIGH >100, LOW <100 QRP <5\n"
    "BAND - if you are participating as a single band\n"
    "GRID LOCATOR - 6 digit accuracy (e.g. QF22DM)\n"
    "CATEGORY OPERATOR \u2013 single or multi-op\n"
    "CATEGORY TRANSMITTER \u2013 most likely ONE, TWO or UNLIMITED\n"
    "OPERATOR CALLSIGN(S) - enter each callsign (no 2x1 calls) with a\n"
    "single space\n"
    "\n"
    "(7) LOAD the PELTRO text file (for example VK1ABC_A1.txt) and SAVE\n"
    "the resulting file in the same PELTRO contest folder under your call\n"
    "sign only, with no extension (for example VK1ABC).\n"
    "\n"
    "The Cabrillo 3.0 file (for example VK1ABC.log) can then be uploaded\n"
    "on the contest's upload form, found on the Logcheck Example page\n");

// QLineEdit keeps this many pixels between its contents rectangle and the text
// on each side.
constexpr int lineEditTextInset = 2;

// A width for the style to lay out a field in; any width wider than the field's
// frame and buttons gives the same difference between the two.
constexpr int probeWidth = 400;

// Pixels of a line edit's width outside the area in which its text stands: its
// frame and its margins.
int entrySurplus(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = QRect(0, 0, probeWidth, edit->sizeHint().height());
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return probeWidth -
           (contents.width() - margins.left() - margins.right() - 2 * lineEditTextInset);
}

// Pixels of a choice box's width outside the text area of its edit: the box's
// frame and arrow button, then the edit's own surplus.
int choiceSurplus(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.frame = box->hasFrame();
    option.rect = QRect(0, 0, probeWidth, box->sizeHint().height());
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    return probeWidth - field.width() + entrySurplus(box->lineEdit());
}

// The width of n characters of a control's font: the advance of n 'x' as drawn
// in a row, which a single 'x' rounded to whole pixels would miss by a fraction
// of a pixel for each character. The one measure for every width in characters.
int charsWidth(const QWidget *control, int n)
{
    return control->fontMetrics().horizontalAdvance(QString(n, QLatin1Char('x')));
}

QLineEdit *entryField(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFixedWidth(charsWidth(edit, 32) + entrySurplus(edit));
    return edit;
}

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
    box->setFixedWidth(charsWidth(box->lineEdit(), 32) + choiceSurplus(box));
    return box;
}

// The message list: 80 characters wide, ten entries high, its view moved only
// by the operator.
QListWidget *messageList(QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setAccessibleName(QStringLiteral("Messages"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A row's height as the view draws it, measured on a row of its own.
    list->addItem(QStringLiteral("X"));
    const int row = list->sizeHintForRow(0);
    delete list->takeItem(0);
    const int frame = 2 * list->frameWidth();
    list->setFixedSize(charsWidth(list, 80) + frame, 10 * row + frame);
    return list;
}

// The instructions panel: 80 characters wide and 20 lines high, scrolled only
// by the wheel or the keyboard.
QPlainTextEdit *instructionsPanel(QWidget *parent)
{
    auto *panel = new QPlainTextEdit(parent);
    panel->setAccessibleName(QStringLiteral("Instructions"));
    panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab belongs to the keyboard's walk through the window, not to the text.
    panel->setTabChangesFocus(true);
    // Lines stand lineSpacing() apart, leading included. The document's margin
    // stands at its top and sides; below the twentieth line it would only show
    // the top of the next one.
    const int frame = 2 * panel->frameWidth();
    const int margin = qRound(panel->document()->documentMargin());
    panel->setFixedSize(charsWidth(panel, 80) + frame + 2 * margin,
                        20 * panel->fontMetrics().lineSpacing() + frame + margin);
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

QtMessageHandler defaultHandler = nullptr;
QList<std::pair<QtMsgType, QString>> heldMessages;

// Without a display Qt ends the process with an abort and a core dump; this
// turns that into one clear line and a plain failure status.
void startupMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs("peltro-converter: cannot open the window: no usable display "
                   "(is DISPLAY or WAYLAND_DISPLAY set?)\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.append({type, text});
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

QString instructions()
{
    return instructionsBeforeVersion + prog_vsn + instructionsAfterVersion;
}

void buildWindow(ConverterWindow &w)
{
    w.root = std::make_unique<QWidget>();
    QWidget *root = w.root.get();
    root->setWindowTitle(QStringLiteral(PELTRO_TITLE));
    root->setWindowIcon(QIcon::fromTheme(QStringLiteral(PELTRO_APP_ID),
                                         QIcon(QStringLiteral(":/icons/" PELTRO_APP_ID ".png"))));

    auto *rootGrid = new QGridLayout(root);
    rootGrid->setContentsMargins(0, 0, 0, 0);
    auto *frm = new QWidget(root);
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
        QLineEdit *e = entryField(frm);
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
        QObject::connect(b, &QPushButton::clicked, b, [&w, command] { runCommand(w, command); });
        return b;
    };

    // The order of creation and the row numbers are the form's own: Band is made
    // before Power, and the status line before Grid Locator, on purpose.
    label(QStringLiteral(PELTRO_TITLE " - Version: ") + prog_vsn, 0);
    w.load = button(QStringLiteral("Load"), 10, loadFile);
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
    w.message->setAccessibleName(QStringLiteral("Status"));
    w.message->setAlignment(Qt::AlignCenter);
    grid->addWidget(w.message, gridRow(130), 0);
    w.eGL = entry(QStringLiteral("Grid Locator:"), 80);
    w.cbxCatOp = choice(QStringLiteral("Category operator:"), 90, catOpValues, 6);
    w.cbxTrans = choice(QStringLiteral("Category transmitter:"), 100, transValues, 6);
    w.eOp = entry(QStringLiteral("Operator call signs (normal callsigns only - no contest calls):"),
                  120);
    w.save = button(QStringLiteral("Save"), 140, saveFile);

    w.msgs = messageList(frm);
    grid->addWidget(w.msgs, gridRow(180), 0, 1, 2, Qt::AlignCenter);

    w.T = instructionsPanel(frm);
    grid->addWidget(w.T, gridRow(20), 4, gridRowSpan(20, 158), 1, Qt::AlignTop);
    w.T->setPlainText(instructions());
    label(QStringLiteral("Please scroll for remaining instructions"), 160, 4);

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
    w.message->setText(shown);
    // A cut text is read whole from its tooltip, and by screen readers.
    const QString whole = shown == text ? QString() : text;
    w.message->setToolTip(whole);
    w.message->setAccessibleDescription(whole);
}

QString statusText(const ConverterWindow &w)
{
    return w.status;
}

void appendMessage(ConverterWindow &w, const QString &text)
{
    w.msgs->addItem(text);
}

void showException(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Exception"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

QString currentFailureText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void runCommand(ConverterWindow &w, void (*command)(ConverterWindow &))
{
    try {
        command(w);
    } catch (...) {
        showException(w.root.get(), currentFailureText());
        QCoreApplication::exit(1);
    }
}

int runWindow(ConverterWindow &w, const std::function<void(ConverterWindow &)> &build)
{
    try {
        build(w);
        w.root->show();
        return QApplication::exec();
    } catch (...) {
        showException(w.root.get(), currentFailureText());
    }
    return 1;
}

void holdStartupMessages()
{
    defaultHandler = qInstallMessageHandler(startupMessageHandler);
}

void releaseStartupMessages()
{
    qInstallMessageHandler(defaultHandler);
    for (const auto &[type, text] : std::as_const(heldMessages))
        defaultHandler(type, QMessageLogContext(), text);
    heldMessages.clear();
}
