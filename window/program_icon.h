// The icon built into the program, for desktops whose icon theme lacks it.
#pragma once

class QIcon;

// The packaged 48-pixel PNG, as the window shows it.
QIcon builtInIcon();
