// Completes an export's header from the form: the eight form tags, the address
// split, the country and the band category.
#pragma once

#include "log_document.h"

#include <stdexcept>

// The form's texts, exactly as the operator left them.
struct FormValues
{
    QString club;
    QString assist;
    QString mode;
    QString power;
    QString band;
    QString gridLocator;
    QString catOp;
    QString trans;
    QString operators;
};

// The export's header lacks what the completion needs; the message is fit for
// the status line.
struct CompletionError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The whole completion: the eight form tags, then the address split, the country
// and the band category. Throws CompletionError, leaving in doc what was changed
// before the stop.
void amendHdr(LogDocument &doc, const FormValues &form, const Report &report);
