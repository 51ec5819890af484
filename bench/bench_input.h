// Realistic exports for the benchmarks: a full header, created-by, and QSO
// lines over a mix of bands, microwave labels among them; and one long line.
#pragma once

#include "document_support.h"
#include "header_completion.h"

#include <QByteArray>
#include <array>

// With beyondAscii, every QSO line ends in a place name with a character
// beyond ASCII instead of a grid locator (one in ten has a sharp s, which grows
// when upper-cased).
inline QByteArray benchExport(int qsoLines, bool beyondAscii = false)
{
    constexpr char header[] = "START-OF-LOG: 3.0\r\n"
                              "CONTEST: Spring VHF-UHF Field Day\r\n"
                              "CALLSIGN: VK1ABC\r\n"
                              "LOCATION: ACT\r\n"
                              "CATEGORY-OPERATOR: SINGLE-OP\r\n"
                              "CATEGORY-BAND: ONE\r\n"
                              "CATEGORY-MODE: SSB\r\n"
                              "CATEGORY-POWER: LOW\r\n"
                              "CLAIMED-SCORE: 123456\r\n"
                              "NAME: Jo Bloggs\r\n"
                              "ADDRESS: 1 Main St\r\n"
                              "ADDRESS: Canberra\r\n"
                              "ADDRESS: ACT 2600\r\n"
                              "EMAIL: Jo.Bloggs@Example.org\r\n"
                              "SOAPBOX: Benchmark log\r\n"
                              "CREATED-BY: Logger 4.15\r\n";
    constexpr std::array<const char *, 10> bands = {"  50100", " 144100", " 432100", "   1296",
                                                    "   2.4G", "   3.3G", "   5.6G", "   10.G",
                                                    "   24.G", " 144200"};
    constexpr std::array<const char *, 10> places = {" M\xc3\xbcnchen",
                                                     " Z\xc3\xbcrich",
                                                     " Troms\xc3\xb8",
                                                     " Krak\xc3\xb3w",
                                                     " Gie\xc3\x9f"
                                                     "en",
                                                     " Sm\xc3\xb8la",
                                                     " \xc3\x85rhus",
                                                     " Vil\xc3\xa9m",
                                                     " Plze\xc5\x88",
                                                     " \xd0\x9a\xd0\xb8\xd0\xb5\xd0\xb2"};
    return exportWithQsoLines(
        header, qsoLines,
        [&](QByteArray &out, qsizetype i) {
            out += "QSO: ";
            out += bands[size_t(i) % bands.size()];
            out += " PH 2024-11-23 ";
            out += QByteArray::number(1000 + i % 1400).rightJustified(4, '0');
            out += " VK1ABC        59  ";
            out += QByteArray::number(i % 1000).rightJustified(3, '0');
            out += " QF44NR vk2xyz        59  ";
            out += QByteArray::number(i % 997).rightJustified(3, '0');
            out += beyondAscii ? places[size_t(i) % places.size()] : " QF56OD";
        },
        "\r\n");
}

// What an operator would enter on the form for the benchmark export.
inline FormValues benchForm()
{
    return {.club = QStringLiteral("Capital Radio Club"),
            .assisted = QStringLiteral("NON-ASSISTED"),
            .mode = QStringLiteral("SSB"),
            .power = QStringLiteral("LOW"),
            .band = QStringLiteral("1.2G"),
            .gridLocator = QStringLiteral("QF44nr"),
            .operatorCategory = QStringLiteral("SINGLE-OP"),
            .transmitterCategory = QStringLiteral("ONE"),
            .operators = QStringLiteral("VK1ABC VK1XYZ")};
}

// An export whose one header line holds bytes/2 sharp s: each grows to SS
// when upper-cased.
inline QByteArray sharpSExport(qsizetype bytes)
{
    return "START-OF-LOG: 3.0\r\nNAME: " + QByteArray("\xc3\x9f").repeated(bytes / 2) +
           "\r\nQSO: 1\r\nEND-OF-LOG:\r\n";
}
