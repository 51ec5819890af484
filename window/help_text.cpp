// The help text of the instructions panel: how an export is made and converted.
#include "help_text.h"

#include "log_document.h"

namespace {

// The help text around the one value it takes in, the version in step (4).
const QString instructionsBeforeVersion =
    QStringLiteral("\n"
                   "INSTRUCTIONS\n"
                   "(1) Set up PELTRO 4.15 so that the log is saved in the correct folder\n"
                   "for the contest, then take part in the contest.\n"
                   "\n"
                   "(2) After the contest, fill in the required header details in PELTRO\n"
                   "4.15 as before. Select \u201cView Log\u201d to display the full log file.\n"
                   "Click \u201cExp. Cabrillo Log\u201d, complete the additional fields, then\n"
                   "click \u201cCreate Log\u201d. The resulting file is named in the form\n"
                   "callsign_category.log, for example VK1ABC_A1.LOG.\n"
                   "\n"
                   "(3) Save the PELTRO text file in the correct PELTRO folder under your\n"
                   "call sign, for example VK1ABC_A1.txt.\n"
                   "\n"
                   "(4) Download the ZEFTU PELTRO Converter - version ");

// Picks up step (4) in mid-sentence, so the leading space matters: it parts the version from
// "from". The compiler joins the adjacent literals into one string and adds nothing between them,
// so each line of the panel needs its own \n, and a piece without one would run into the next.
const QString instructionsAfterVersion = QStringLiteral(
    " from\n"
    "https://converter.example.org/download and install it in the correct\n"
    "PELTRO folder for the particular contest.\n"
    "\n"
    "(5) Run the conversion program. The first time it runs, your\n"
    "computer's protection programs may take a while to check it before\n"
    "the window opens.\n"
    "\n"
    "(6) Insert the additional information required for the header\n"
    "CLUB - if you are participating as a club, otherwise leave blank\n"
    "ASSISTED - either assisted or non-assisted\n"
    "MODE - as appropriate \u2013 if both SSB and FM, use SSB, or \u201cMixed\u201d\n"
    "if log contains more than one mode\n"
    "POWER - HIGH >100, LOW <100 QRP <5\n"
    "BAND - if you are participating as a single band\n"
    "GRID LOCATOR - 6 digit accuracy (e.g. QF22DM)\n"
    "CATEGORY OPERATOR \u2013 single or multi-op\n"
    "CATEGORY TRANSMITTER \u2013 most likely ONE, TWO or UNLIMITED\n"
    "OPERATOR CALLSIGN(S) - enter each callsign (no 2x1 calls) with a\n"
    "single space\n"
    "\n"
    "(7) LOAD the PELTRO text file (for example VK1ABC_A1.txt) and SAVE\n"
    "the resulting file in the same PELTRO contest folder under your call\n"
    "sign only, with no extension (for example VK1ABC).\n"
    "\n"
    "The Cabrillo 3.0 file (for example VK1ABC.log) can then be uploaded\n"
    "on the contest's upload form, found on the Logcheck Example page\n");

} // namespace

// Builds a new string on each call from the two halves above. Call it once main has started: the
// halves are namespace-scope objects, and a static initialiser in another source file could run
// before they are constructed.
QString instructions()
{
    // Nothing is inserted at the two joins, as the spaces belong to the halves: the first ends in
    // "version " and the second starts with " from", so a version of 1.2 would read "version 1.2
    // from". The line breaks are fixed in the text, so a longer version lengthens that one line
    // and rewraps nothing.
    return instructionsBeforeVersion + converterVersion + instructionsAfterVersion;
}
