// The words of a caught failure: its own text where it has one.
#include "failure_text.h"

#include <exception>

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
