// Header completion: writes the form into the header and reshapes the exported
// address and band category into the tags the log-checking site expects.
#include "header_completion.h"

#include "code_points.h"

#include <algorithm>

namespace {

// The postcode is the last five characters of the third address line.
constexpr qsizetype postcodeLength = 5;

[[noreturn]] void tooFewAddressLines(qsizetype count)
{
    throw CompletionError(count == 0   ? "SAVE FAILED: the export has no ADDRESS line, it needs 3"
                          : count == 1 ? "SAVE FAILED: the export has 1 ADDRESS line, it needs 3"
                                       : "SAVE FAILED: the export has 2 ADDRESS lines, it needs 3");
}

// Gives tag the single value " " + text (upper-cased) and reports text as typed.
void addFormValueToHeader(LogDocument &doc, const QString &tag, const QString &text,
                          const Report &report)
{
    // The Save refuses such an entry before its dialog; no other caller may
    // put a line of its own into the header either.
    if (holdsLineBreakOrControl(text))
        throw CompletionError((QStringLiteral("SAVE FAILED: the ") + tag +
                               QStringLiteral(" value holds a line break or control character"))
                                  .toStdString());
    const QString value = u' ' + text;
    doc.header.insert(tag, {upperCaseInput ? value.toUpper() : value});
    report(QStringLiteral("Added to header: ") + tag + QStringLiteral(" Value: ") + text);
}

// Splits the exported ADDRESS lines, sets the country and maps CATEGORY-BAND.
void splitAddressAndMapBand(LogDocument &doc, const FormValues &form, const Report &report)
{
    const auto found = doc.header.constFind(QStringLiteral("ADDRESS"));
    if (found == doc.header.cend())
        tooFewAddressLines(0);
    const QStringList address = *found;

    doc.header.insert(QStringLiteral("ADDRESS"), {address[0]});
    if (address.size() < 2)
        tooFewAddressLines(address.size());
    doc.header.insert(QStringLiteral("ADDRESS-CITY"), {address[1]});
    if (address.size() < 3)
        tooFewAddressLines(address.size());
    const QString &third = address[2];
    const qsizetype cut = beforeLastCodePoints(third, postcodeLength);
    doc.header.insert(QStringLiteral("ADDRESS-STATE-PROVINCE"), {third.first(cut)});
    doc.header.insert(QStringLiteral("ADDRESS-POSTALCODE"), {third.sliced(cut)});
    doc.header.insert(QStringLiteral("ADDRESS-COUNTRY"), {QStringLiteral("AUSTRALIA")});

    const QString bandTag = QStringLiteral("CATEGORY-BAND");
    if (!doc.header.contains(bandTag))
        throw CompletionError("SAVE FAILED: the export has no CATEGORY-BAND line");
    if (doc.header[bandTag].first() == u" FOUR")
        doc.header.insert(bandTag, {QStringLiteral(" VHF-4-BAND")});
    // Each rule sees what the one before left, so a multi-op's " ALL" stays.
    if (form.operatorCategory == u"MULTI-OP")
        doc.header.insert(bandTag, {QStringLiteral(" ALL")});
    if (doc.header[bandTag].first() == u" ONE")
        addFormValueToHeader(doc, bandTag, form.band, report);
}

} // namespace

bool holdsLineBreakOrControl(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
    });
}

void completeHeader(LogDocument &doc, const FormValues &form, const Report &report)
{
    addFormValueToHeader(doc, QStringLiteral("CLUB"), form.club, report);
    addFormValueToHeader(doc, QStringLiteral("CATEGORY-MODE"), form.mode, report);
    addFormValueToHeader(doc, QStringLiteral("CATEGORY-POWER"), form.power, report);
    addFormValueToHeader(doc, QStringLiteral("CATEGORY-ASSISTED"), form.assisted, report);
    addFormValueToHeader(doc, QStringLiteral("GRID-LOCATOR"), form.gridLocator, report);
    addFormValueToHeader(doc, QStringLiteral("OPERATORS"), form.operators, report);
    addFormValueToHeader(doc, QStringLiteral("CATEGORY-OPERATOR"), form.operatorCategory, report);
    addFormValueToHeader(doc, QStringLiteral("CATEGORY-TRANSMITTER"), form.transmitterCategory,
                         report);
    splitAddressAndMapBand(doc, form, report);
}
