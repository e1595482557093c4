/*
 * Derives each operator control's enabled state from the stand's last report; development mode
 * enables all but Testmessung, Abmelden and Stop.
 */
#include "buttonrules.h"

bool OrderRegistered(const TButtonInputs &in)
{
    return in.StandOrderKey != 0 && in.Connected;
}

TButtonStates ComputeButtonStates(const TButtonInputs &in)
{
    const bool dev = in.Development;
    const bool conn = in.Connected;
    const bool reg = OrderRegistered(in);
    // Only states 0 and 3 let a registered order start; state 2, say, disables the starts outside
    // development mode.
    const bool idleOrReady = in.StandState == 0 || in.StandState == 3;

    TButtonStates s;
    s.LookupAuftrag = dev || (in.StandOrderStatus <= 1 && conn);
    s.Starten = dev || (reg && idleOrReady && conn);
    s.Testmessung = reg && idleOrReady && conn;
    s.StartTK = dev || (reg && idleOrReady && conn);
    s.StartVK = s.StartTK;
    s.Laden = dev || (in.StandOrderKey == 0 && in.StandOrderStatus <= 3 && conn);
    s.Abmelden = reg && conn;
    s.Stop = conn;
    s.TKIndex = in.StandState == 0 || dev;
    s.VKIndex = s.TKIndex;
    return s;
}
