// Sizes the window's controls in characters and lines of their own font, with
// the frames, margins and buttons that their style puts around the text, and
// sizes them again whenever that font or style changes.
#include "control_sizes.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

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

// The height of one line of the panel as its text is laid out: leading
// included and rounded up to whole pixels line by line, which lineSpacing()
// rounded to the nearest pixel misses whenever a font's height is fractional.
int panelLineHeight(const QPlainTextEdit *panel)
{
    QTextLayout probe(QStringLiteral("x"), panel->document()->defaultFont());
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLeadingIncluded(true);
    probe.endLayout();
    return qCeil(line.height());
}

// The one QObject subclass: Qt tells a control of a new font or style only by an event.
class Remeasure final : public QObject
{
public:
    // Owned by control; watches it and the widgets that share its font.
    Remeasure(QWidget *control, std::initializer_list<QWidget *> watched,
              std::function<void()> measure)
        : QObject(control), measure(std::move(measure))
    {
        for (QWidget *widget : watched)
            widget->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Measured once the control has taken the change in itself (its
        // document's font, its frame's width), and once for a burst of them.
        const QEvent::Type type = event->type();
        if ((type == QEvent::FontChange || type == QEvent::StyleChange) && !pending) {
            pending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending = false;
                    measure();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> measure;
    bool pending = false;
};

void fitEntry(QLineEdit *edit)
{
    edit->setFixedWidth(charsWidth(edit, 32) + entrySurplus(edit));
}

void fitChoice(QComboBox *box)
{
    box->setFixedWidth(charsWidth(box->lineEdit(), 32) + choiceSurplus(box));
    // Qt 6.4 keeps a choice box's smallest height from its earlier font: the
    // height its new font asks for is given outright.
    box->setFixedHeight(box->sizeHint().height());
}

void fitMessageList(QListWidget *list)
{
    // A row's height as the view draws it. Every entry is one line, so the first
    // gives it; an empty list lends a row of its own for the measuring, and the
    // operator's messages are never touched.
    const bool empty = list->count() == 0;
    if (empty)
        list->addItem(QStringLiteral("X"));
    const int row = list->sizeHintForRow(0);
    if (empty)
        delete list->takeItem(0);
    const int frame = 2 * list->frameWidth();
    list->setFixedSize(charsWidth(list, 80) + frame, 10 * row + frame);
}

void fitInstructionsPanel(QPlainTextEdit *panel)
{
    // The document's margin stands at its top and sides; below the twentieth
    // line it would only show the top of the next one.
    const int frame = 2 * panel->frameWidth();
    const int margin = qRound(panel->document()->documentMargin());
    panel->setFixedSize(charsWidth(panel, 80) + frame + 2 * margin,
                        20 * panelLineHeight(panel) + frame + margin);
}

// Sizes control now and again whenever it, or a widget sharing its font, is
// told of a new font or style.
template <typename Control>
void keepFitted(Control *control, std::initializer_list<QWidget *> watched, void (*fit)(Control *))
{
    fit(control);
    new Remeasure(control, watched, [control, fit] { fit(control); });
}

} // namespace

void sizeEntry(QLineEdit *edit)
{
    keepFitted(edit, {edit}, fitEntry);
}

void sizeChoice(QComboBox *box)
{
    keepFitted(box, {box, box->lineEdit()}, fitChoice);
}

void sizeMessageList(QListWidget *list)
{
    keepFitted(list, {list}, fitMessageList);
}

void sizeInstructionsPanel(QPlainTextEdit *panel)
{
    keepFitted(panel, {panel}, fitInstructionsPanel);
}

void refitOnChange(QWidget *window, std::function<void()> refit)
{
    // The controls measure themselves in calls queued by the same change; one
    // more turn lets every one of them run first.
    new Remeasure(window, {window}, [window, refit = std::move(refit)] {
        QMetaObject::invokeMethod(window, refit, Qt::QueuedConnection);
    });
}
