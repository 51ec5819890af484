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

// Gives tag the single value " " + text (upper-cased) and reports text as typed.
void hdradd(LogDocument &doc, const QString &tag, const QString &text, const Report &report);

// Splits the exported ADDRESS lines, sets the country and maps CATEGORY-BAND.
void hdrAddress(LogDocument &doc, const FormValues &form, const Report &report);

// The whole completion: the eight form tags, then hdrAddress. Throws
// CompletionError, leaving in doc what was changed before the stop.
void amendHdr(LogDocument &doc, const FormValues &form, const Report &report);
