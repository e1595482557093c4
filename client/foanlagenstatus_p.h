#pragma once

// What the client window's source files share among themselves and nothing outside them needs.

#include "statusview.h"

#include <QString>

#include <exception>

class QLabel;

namespace anlagenstatus {
inline const QString ClientSection = QStringLiteral("ZARVClient");
// The window writes its keys under this spelling; sections are matched without regard to case.
inline const QString ClientWriteSection = QStringLiteral("ZARVCLient");
inline const QString ProgrammSection = QStringLiteral("Programm");

inline QString databaseMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Sets the colour only when it changes: the status reply comes several times a second.
void setLabelColour(QLabel *label, TLabelColour colour);
} // namespace anlagenstatus
