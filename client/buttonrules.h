#pragma once

// Which operator controls of the client window are usable, as a pure function of what the stand last
// reported. Kept out of the window so that every rule can be checked without a socket or a widget.

struct TButtonInputs
{
    bool Development = false;  // DevelopmentMode
    bool Connected = false;    // the TCP client has a connected socket
    int StandOrderKey = 0;     // key of the order registered at the stand, 0 = none
    int StandState = 0;        // 0..3 as clamped from the status reply
    int StandOrderStatus = 0;  // 0..9 as clamped from the status reply
};

struct TButtonStates
{
    bool LookupAuftrag = false;
    bool Starten = false;
    bool Testmessung = false;
    bool StartTK = false;
    bool StartVK = false;
    bool Laden = false;
    bool Abmelden = false;
    bool Stop = false;
    bool TKIndex = false;
    bool VKIndex = false;

    bool operator==(const TButtonStates &) const = default;
};

// A registered order counts only while the stand is reachable.
bool OrderRegistered(const TButtonInputs &in);

TButtonStates ComputeButtonStates(const TButtonInputs &in);
