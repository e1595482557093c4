#pragma once

// The checks the operator's run commands make against what the stand last reported. The window calls
// them; they hold no state of their own.

#include <QString>

enum class TPickResult
{
    StandHasOrder,
    NotFound,
    NotReleased,
    Ended,
    Accepted
};

// The pick of an order from the list: refused while the stand has one, and for orders still "Angelegt"
// (status 0) or already ended (7 and above).
TPickResult DecidePick(int standOrderKey, bool found, int orderStatus);
// Texts of the error panel for a refused pick; empty when the pick is not refused with a message.
QString PickRefusalText(TPickResult result);

// Registration is refused while the stand is still busy with an order.
bool RegistrationBlocked(int standOrderStatus);
// "Versuch starten/fortsetzen": an order at the stand that is not in phase 1, phase 2 or ended.
bool StartAllowed(int standOrderKey, int standOrderStatus);
// "Testmessung": an order at the stand that is not capturing a curve.
bool TestMeasurementAllowed(int standOrderKey, int standOrderStatus);
// V carries the channel mask, whose characters are "1" + device type: only IGBT (2) and MOSFET (3)
// give a digit the stand understands.
bool DeviceTypeRegistrable(int deviceType);

// Where a window of that rectangle goes on a screen's available area: where it is when it fits, else
// moved just far enough to lie inside it (top-left corner first when it is larger than the area).
class QPoint;
class QRect;
QPoint FitOntoScreen(const QRect &window, const QRect &available);
