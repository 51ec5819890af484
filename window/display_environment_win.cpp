// Windows, and macOS, whose window systems take no display from the environment.
#include "display_environment.h"

QStringList namedDisplays()
{
    return {};
}
