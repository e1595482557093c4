// The order strip: the list of released orders, the operator's pick, and the run commands behind the
// buttons (register, start or continue, test measurement, log off, stop).

#include "foanlagenstatus.h"

#include "curvecapture.h"
#include "dmzarv.h"
#include "foanlagenstatus_p.h"
#include "msgsink.h"
#include "runrules.h"
#include "standcommands.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_msg.h"
#include "xrlib_str.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <exception>
#include <optional>

using namespace anlagenstatus;

void TFoAnlagenstatus::FillOrderList(bool firstFill)
{
    QStringList numbers;
    if (DMZARV) {
        try {
            TDataset &orders = DMZARV->Auftraege;
            // The start has just read the orders; reading them again at once would only cost time.
            if (!firstFill || !DMZARV->TakeOrdersOfStart()) {
                if (orders.active())
                    orders.close();
                orders.open();
            }
            for (orders.first(); !orders.eof(); orders.next()) {
                if (DMZARV->AuftraegeSTATUS->asString() == StatusNames[1])
                    numbers << DMZARV->AuftraegeVERSUCHSNR->asString();
            }
        } catch (const std::exception &e) {
            ShowError(QStringLiteral("Versuchsliste kann nicht gelesen werden: ") + databaseMessage(e));
        }
    }
    // Refilling must keep what the operator typed and must not count as a choice.
    const QSignalBlocker blocker(LookupAuftrag);
    const QString typed = LookupAuftrag->currentText();
    LookupAuftrag->clear();
    LookupAuftrag->addItems(numbers);
    LookupAuftrag->setCurrentIndex(-1);
    LookupAuftrag->setEditText(typed);
}

void TFoAnlagenstatus::LookupAuftragClickDBCLick()
{
    FillOrderList();
}

void TFoAnlagenstatus::Nt_LookupAuftragSelectionChange()
{
    if (m_conn->StandOrderKey != 0) {
        UpdateButtons();
        return;
    }
    const QString text = LookupAuftrag->currentText();
    TVersuchskopf picked;
    bool found = false;
    try {
        found = DMZARV && DMZARV->LoadOrderByNumber(text, picked);
    } catch (const std::exception &e) {
        ShowError(databaseMessage(e));
        return;
    }
    const TPickResult result = DecidePick(m_conn->StandOrderKey, found, picked.Status);
    switch (result) {
    case TPickResult::StandHasOrder:
    case TPickResult::NotFound:
        UpdateButtons();
        return;
    case TPickResult::NotReleased:
    case TPickResult::Ended:
        ShowErrorPanel(PickRefusalText(result));
        LookupAuftrag->setEditText(QString());
        CurrentOrderNumber.clear();
        ShowOrder(false);
        return;
    case TPickResult::Accepted:
        CurrentOrderNumber = TrimText(text);
        CurrentOrder = picked;
        ShowOrder(true);
        m_curves->LoadCurveFiles();
        UpdateButtons();
        return;
    }
}

void TFoAnlagenstatus::Laden_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (RegistrationBlocked(m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" noch in Bearbeitung"));
        return;
    }
    TVersuchskopf loaded = CurrentOrder;
    bool found = false;
    try {
        found = DMZARV && DMZARV->LoadOrderByNumber(LookupAuftrag->currentText(), loaded);
    } catch (const std::exception &e) {
        // Nothing has been sent yet; the operator learns why nothing happens.
        ShowError(databaseMessage(e));
        return;
    }
    if (!found) {
        ShowErrorPanel(QStringLiteral("Auftrag nicht gefunden"));
        return;
    }
    // The channel mask carries "1" + device type; any type but IGBT or MOSFET would put a character the
    // stand cannot read into V.
    if (!DeviceTypeRegistrable(loaded.BAUTEILTYP)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + loaded.VERSUCHSNR + QStringLiteral(": Bauteiltyp ") +
                       QString::number(loaded.BAUTEILTYP) +
                       QStringLiteral(" unbekannt, Anmeldung nicht möglich"));
        return;
    }
    CurrentOrder = loaded;
    CurrentOrderNumber = TrimText(CurrentOrder.VERSUCHSNR);
    // The P command's wait lets replies run; a status reply reporting no order would empty CurrentOrder.
    // V is built from this copy before that wait.
    const TVersuchskopf order = CurrentOrder;
    const std::optional<QString> registration = RegisterCommand(order, m_conn->settings().Ruhetemp);
    if (!registration)
        return;
    m_conn->SendTempParams();
    if (ProgramClosing)
        return;
    UpdateChannelUnits();
    m_conn->SendCommand(*registration);
    if (ProgramClosing)
        return;
    ShowOrder(true);
    if (DevelopmentMode)
        m_conn->StandOrderKey = order.AUFTRAGKEY;
}

void TFoAnlagenstatus::Starten_Fortsetzen_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (!StartAllowed(m_conn->StandOrderKey, m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" kann nicht gestartet werden "));
        return;
    }
    m_conn->SendTempParams();
    if (ProgramClosing)
        return;
    m_conn->SendCommand(StartCommand());
}

void TFoAnlagenstatus::Testmessung_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (!TestMeasurementAllowed(m_conn->StandOrderKey, m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Versuch ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" kann nicht gestartet werden "));
        return;
    }
    m_conn->SendCommand(TestMeasurementCommand());
}

void TFoAnlagenstatus::Abmelden_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    m_conn->SendCommand(LogOffCommand());
}

void TFoAnlagenstatus::STOP_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    m_conn->SendCommand(StopCommand());
    if (ProgramClosing)
        return;
    m_conn->SendTempParams();
}
