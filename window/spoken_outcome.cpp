// The notification that a screen reader speaks after each command: a plain
// widget that the accessibility factory below presents in the notification role.
#include "spoken_outcome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>

namespace {

const QString notificationObjectName = QStringLiteral("spokenOutcome");

// How long an outcome waits for the focus to come back after a dialog, and
// then for a screen reader to take the news of the window's return.
constexpr std::chrono::milliseconds focusReturnWait{500};
constexpr std::chrono::milliseconds afterFocusReturn{300};

// Qt asks the installed factories for each object's interface once, by class
// name from the most derived; every other widget keeps the interface Qt gives it.
QAccessibleInterface *notificationInterface(const QString &className, QObject *object)
{
    if (className != u"QWidget" || !object || object->objectName() != notificationObjectName)
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
}

} // namespace

QWidget *outcomeNotification(QWidget *window)
{
    // Installed before the notification exists, so that Qt's first question
    // about it already meets the factory.
    QAccessible::installFactory(notificationInterface);
    auto *notification = new QWidget(window);
    notification->setObjectName(notificationObjectName);
    notification->setAttribute(Qt::WA_TransparentForMouseEvents);
    notification->setFocusPolicy(Qt::NoFocus);
    notification->setGeometry(0, 0, 0, 0);
    // Hidden by hand, so that showing the window does not show it too.
    notification->hide();
    return notification;
}

void speakOutcome(QWidget *notification, const QString &text)
{
    const auto show = [notification, text] {
        // Hidden first: a screen reader hears an appearance, never a renaming.
        notification->hide();
        notification->setAccessibleName(text);
        if (notification->parentWidget()->isVisible())
            notification->show();
    };
    // A newer outcome replaces one still waiting: only the last is true.
    delete notification->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QWindow *window = notification->window()->windowHandle();
    if (!window || !window->isVisible() || QGuiApplication::focusWindow() == window) {
        show();
        return;
    }
    // A dialog has just closed and the window system has not yet given the
    // window its focus back. When it does, the window tells screen readers
    // again that it is active, in a burst with the closed dialog's last events,
    // and Orca drops every notification still in its queue as it takes such
    // news from a long queue: say the outcome a moment after that burst, or
    // after a short while if the focus does not come back.
    auto *wait = new QTimer(notification);
    wait->setSingleShot(true);
    QObject::connect(wait, &QTimer::timeout, wait, [wait, show] {
        show();
        wait->deleteLater();
    });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, wait,
                     [wait, window](QWindow *focused) {
                         if (focused == window && wait->isActive())
                             wait->start(afterFocusReturn);
                     });
    wait->start(focusReturnWait);
}
