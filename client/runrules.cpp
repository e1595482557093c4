/*
 * Holds the decisions of the run commands, taken on order keys and status numbers, plus the
 * placement of a window on a screen; each function works only from its arguments.
 */
#include "runrules.h"

#include <QPoint>
#include <QRect>

#include <algorithm>

// The checks run in this order, so an order at the stand refuses the pick whatever the lookup
// found: stand key 5 with found false still gives StandHasOrder.
TPickResult DecidePick(int standOrderKey, bool found, int orderStatus)
{
    if (standOrderKey != 0)
        return TPickResult::StandHasOrder;
    if (!found)
        return TPickResult::NotFound;
    if (orderStatus == 0)
        return TPickResult::NotReleased;
    if (orderStatus >= 7)
        return TPickResult::Ended;
    return TPickResult::Accepted;
}

QString PickRefusalText(TPickResult result)
{
    switch (result) {
    case TPickResult::NotReleased:
        return QStringLiteral("Versuch freigeben ");
    case TPickResult::Ended:
        return QStringLiteral("Versuch beendet ");
    default:
        return QString();
    }
}

bool RegistrationBlocked(int standOrderStatus)
{
    return standOrderStatus > 1;
}

bool StartAllowed(int standOrderKey, int standOrderStatus)
{
    return standOrderKey != 0 && standOrderStatus != 4 && standOrderStatus != 5 && standOrderStatus != 7;
}

bool TestMeasurementAllowed(int standOrderKey, int standOrderStatus)
{
    return standOrderKey != 0 && standOrderStatus != 8 && standOrderStatus != 9;
}

bool DeviceTypeRegistrable(int deviceType)
{
    return deviceType == 2 || deviceType == 3;
}

QPoint FitOntoScreen(const QRect &window, const QRect &available)
{
    if (available.isEmpty() || available.contains(window))
        return window.topLeft();
    // Example: a window at x 1800 and 400 wide, on an area from 0 to 1919, gives min(1800, 1520) =
    // 1520; the max below then pulls a window wider than the area back to its left edge.
    int x = std::min(window.left(), available.right() + 1 - window.width());
    int y = std::min(window.top(), available.bottom() + 1 - window.height());
    x = std::max(x, available.left());
    y = std::max(y, available.top());
    return QPoint(x, y);
}
