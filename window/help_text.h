// The help text shown in the window's instructions panel.
#pragma once

#include <QString>

// The instructions, with the build's version in step (4).
QString instructions();
