// Completes an export's header from the form: the eight form tags, the address
// split, the country and the band category.
#pragma once

#include "log_document.h"

#include <QStringView>
#include <stdexcept>

// The form's texts, exactly as the operator left them.
struct FormValues
{
    QString club;
    QString assisted;
    QString mode;
    QString power;
    QString band;
    QString gridLocator;
    QString operatorCategory;
    QString transmitterCategory;
    QString operators;
};

// The export's header lacks what the completion needs, or a form value cannot
// stand on one header line; the message is fit for the status line.
struct CompletionError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Whether text holds a control character (C0, DEL, C1) or a line or paragraph
// separator: in a header value one would end its line early or make the log
// unreadable to the log-checking site.
bool holdsLineBreakOrControl(QStringView text);

// The whole completion: the eight form tags, then the address split, the country
// and the band category. Throws CompletionError, leaving in doc what was changed
// before the stop; a form value that holds a line break or control character
// stops it before that value goes in.
void completeHeader(LogDocument &doc, const FormValues &form, const Report &report);
