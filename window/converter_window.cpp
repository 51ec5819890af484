// Builds the converter window: the controls in their grid, their sizes in
// characters, the listed values of the choice boxes and the help text.
#include "converter_window.h"

#include "load_command.h"
#include "save_command.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <iterator>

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

// A line edit as wide as n characters of its font, by the measure Qt's own
// sizing uses ('x' advances), keeping the frame and margins of its size hint.
void setWidthInChars(QLineEdit *edit, int n)
{
    constexpr int hintChars = 17; // QLineEdit's size hint is 17 'x' wide
    const int x = edit->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    edit->setFixedWidth(edit->sizeHint().width() + (n - hintChars) * x);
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
    box->setMinimumContentsLength(32);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// Height of n rows of the list, measured on a row as the view draws it.
int listRowsHeight(QListWidget *list, int n)
{
    list->addItem(QStringLiteral("X"));
    const int row = list->sizeHintForRow(0);
    delete list->takeItem(0);
    return n * row + 2 * list->frameWidth();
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
    w.loadedFile.reset();
    root->setWindowTitle(QStringLiteral("ZEFTU PELTRO Converter"));
    root->setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.example.PeltroConverter"),
                         QIcon(QStringLiteral(":/icons/org.example.PeltroConverter.png"))));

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
    // A field stands in column 1 beside its label, which names it for the keyboard
    // (its buddy) and for screen readers.
    const auto beside = [&](QLabel *caption, QWidget *field, int row) {
        grid->addWidget(field, gridRow(row), 1, Qt::AlignLeft);
        caption->setBuddy(field);
        field->setAccessibleName(caption->text());
    };
    const auto entry = [&](QLabel *caption, int row) {
        auto *e = new QLineEdit(frm);
        setWidthInChars(e, 32);
        beside(caption, e, row);
        return e;
    };
    const auto choice = [&](QLabel *caption, int row, const QStringList &listed, int rows) {
        QComboBox *box = choiceBox(frm, listed, rows);
        beside(caption, box, row);
        return box;
    };
    const auto button = [&](const QString &text, int row, void (*command)(ConverterWindow &)) {
        auto *b = new QPushButton(text, frm);
        grid->addWidget(b, gridRow(row), 0, Qt::AlignCenter);
        QObject::connect(b, &QPushButton::clicked, b, [&w, command] { runCommand(w, command); });
        return b;
    };

    label(QStringLiteral("ZEFTU PELTRO Converter - Version: ") + prog_vsn, 0);
    w.load = button(QStringLiteral("Load"), 10, loadFile);
    w.eClub = entry(label(QStringLiteral("Club:"), 20), 20);
    w.cbxAssist = choice(label(QStringLiteral("Assisted:"), 21), 21, assistValues, 2);
    w.cbxMode = choice(label(QStringLiteral("Mode:"), 30), 30, modeValues, 6);
    w.cbxBand = choice(label(QStringLiteral("Band (if band is ONE):"), 70), 70, bandValues, 6);
    w.cbxPower = choice(label(QStringLiteral("Power:"), 50), 50, powerValues, 3);
    label(QString(), 125)->setObjectName(QStringLiteral("messageBlank"));
    w.message = label(QStringLiteral("WAITING TO BE FILLED IN"), 130);
    w.message->setObjectName(QStringLiteral("message"));
    w.message->setAccessibleName(QStringLiteral("Status"));
    w.eGL = entry(label(QStringLiteral("Grid Locator:"), 80), 80);
    w.cbxCatOp = choice(label(QStringLiteral("Category operator:"), 90), 90, catOpValues, 6);
    w.cbxTrans = choice(label(QStringLiteral("Category transmitter:"), 100), 100, transValues, 6);
    w.eOp = entry(
        label(QStringLiteral("Operator call signs (normal callsigns only - no contest calls):"),
              120),
        120);
    w.save = button(QStringLiteral("Save"), 140, saveFile);

    w.msgs = new QListWidget(frm);
    w.msgs->setAccessibleName(QStringLiteral("Messages"));
    w.msgs->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.msgs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int x = w.msgs->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    w.msgs->setFixedSize(80 * x + 2 * w.msgs->frameWidth(), listRowsHeight(w.msgs, 10));
    grid->addWidget(w.msgs, gridRow(180), 0, 1, 2, Qt::AlignCenter);

    w.T = new QPlainTextEdit(frm);
    w.T->setAccessibleName(QStringLiteral("Instructions"));
    w.T->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.T->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab belongs to the keyboard's walk through the window, not to the text.
    w.T->setTabChangesFocus(true);
    const QFontMetrics tm = w.T->fontMetrics();
    // The document's margin stands at its top and sides; below the twentieth
    // line it would only show the top of the next one.
    const int frame = 2 * w.T->frameWidth();
    const int margin = qRound(w.T->document()->documentMargin());
    w.T->setFixedSize(80 * tm.horizontalAdvance(QLatin1Char('x')) + frame + 2 * margin,
                      20 * tm.height() + frame + margin);
    grid->addWidget(w.T, gridRow(20), 4, gridRowSpan(20, 158), 1, Qt::AlignTop);
    w.T->setPlainText(instructions());
    label(QStringLiteral("Please scroll for remaining instructions"), 160, 4);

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
    w.message->setText(text);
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

void runCommand(ConverterWindow &w, void (*command)(ConverterWindow &))
{
    try {
        command(w);
    } catch (const std::exception &e) {
        showException(w.root.get(), QString::fromUtf8(e.what()));
        QCoreApplication::exit(0);
    }
}
