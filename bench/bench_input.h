// Realistic exports for the benchmarks: a full header, created-by, and QSO
// lines over a mix of bands, microwave labels among them.
#pragma once

#include "header_completion.h"

#include <QByteArray>
#include <array>

inline QByteArray benchExport(int qsoLines)
{
    QByteArray out = "START-OF-LOG: 3.0\r\n"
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
    out.reserve(out.size() + qsizetype(qsoLines) * 92);
    for (int i = 0; i < qsoLines; ++i) {
        out += "QSO: ";
        out += bands[size_t(i) % bands.size()];
        out += " PH 2024-11-23 ";
        out += QByteArray::number(1000 + i % 1400).rightJustified(4, '0');
        out += " VK1ABC        59  ";
        out += QByteArray::number(i % 1000).rightJustified(3, '0');
        out += " QF44NR vk2xyz        59  ";
        out += QByteArray::number(i % 997).rightJustified(3, '0');
        out += " QF56OD\r\n";
    }
    out += "END-OF-LOG:\r\n";
    return out;
}

// What an operator would enter on the form for the benchmark export.
inline FormValues benchForm()
{
    return {.club = QStringLiteral("Capital Radio Club"),
            .assist = QStringLiteral("NON-ASSISTED"),
            .mode = QStringLiteral("SSB"),
            .power = QStringLiteral("LOW"),
            .band = QStringLiteral("1.2G"),
            .gridLocator = QStringLiteral("QF44nr"),
            .catOp = QStringLiteral("SINGLE-OP"),
            .trans = QStringLiteral("ONE"),
            .operators = QStringLiteral("VK1ABC VK1XYZ")};
}
