#pragma once

// Colours as the settings file and the windows hold them (Delphi layout 0x00BBGGRR) and as Qt draws them.

#include "xrlib_ini.h"

#include <QColor>

QColor ChartColorFromTColor(TColor color);
TColor ChartColorToTColor(const QColor &color);
