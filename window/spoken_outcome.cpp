// The notification that a screen reader speaks after each command: a plain
// widget that the accessibility factory below presents in the notification role.
#include "spoken_outcome.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

namespace {

const QString notificationObjectName = QStringLiteral("spokenOutcome");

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
    // Hidden first: a screen reader hears an appearance, never a renaming.
    notification->hide();
    notification->setAccessibleName(text);
    if (notification->parentWidget()->isVisible())
        notification->show();
}
