// The form's vocabulary: a choice box's text is valid only when it is one of
// its listed values exactly.
#pragma once

#include <QStringList>

inline const QStringList assistedValues = {QStringLiteral("ASSISTED"),
                                           QStringLiteral("NON-ASSISTED")};
inline const QStringList modeValues = {QStringLiteral("CW"),  QStringLiteral("DIGI"),
                                       QStringLiteral("FM"),  QStringLiteral("RTTY"),
                                       QStringLiteral("SSB"), QStringLiteral("MIXED")};
inline const QStringList powerValues = {QStringLiteral("HIGH"), QStringLiteral("LOW"),
                                        QStringLiteral("QRP")};
inline const QStringList bandValues = {QStringLiteral("6M"), QStringLiteral("2M"),
                                       QStringLiteral("432"), QStringLiteral("1.2G")};
inline const QStringList operatorCategoryValues = {QStringLiteral("SINGLE-OP"),
                                                   QStringLiteral("MULTI-OP")};
inline const QStringList transmitterCategoryValues = {
    QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("LIMITED"),
    QStringLiteral("UNLIMITED"), QStringLiteral("SWL")};
