// The displays of X11 and Wayland desktops, which the environment names.
#include "display_environment.h"

#include <QString>

QStringList namedDisplays()
{
    QStringList named;
    for (const char *variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const QString value = qEnvironmentVariable(variable); !value.isEmpty())
            named << QString::fromLatin1(variable) + u'=' + value;
    }
    if (named.isEmpty())
        named << QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    return named;
}
