// The words of a failure that was caught, for the operator.
#pragma once

#include <QString>

// Inside a handler of any exception: the failure's own text, or a plain phrase
// for a failure that carries none.
QString currentFailureText();
