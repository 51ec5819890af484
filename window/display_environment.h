// The displays that the environment names for the window, for the line that
// says where a window that could not open was to open.
#pragma once

#include <QStringList>

// Each display the environment names, as NAME=value, or one phrase saying
// that it names none; empty where the window system takes no display from the
// environment.
QStringList namedDisplays();
