// The run shown in the main window: the orders pick list, the header of the chosen order, and loading,
// refreshing and clearing the run's records.

#include "fozarvauswertung.h"

#include "dbfieldlink.h"
#include "messagebox.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

// ---- the orders list and the header ----

void TFOZARVAuswertung::fillOrderList()
{
    if (!m_module)
        return;
    TDataset &orders = m_module->Auftraege;
    QStringList numbers;
    if (orders.active()) {
        const int column = orders.fieldByName(QStringLiteral("VERSUCHSNR"))->index();
        for (int row = 0; row < orders.recordCount(); ++row)
            numbers << orders.value(row, column).toString();
    }
    {
        // refilling is no choice: it never loads a run
        const QSignalBlocker block(LookupAuftrag);
        const QString text = LookupAuftrag->currentText();
        LookupAuftrag->clear();
        LookupAuftrag->addItems(numbers);
        LookupAuftrag->setCurrentIndex(-1);
        LookupAuftrag->setEditText(text);
    }
    showOrderOnList();
}

// The orders dataset, the header and the pick list stay on the run shown, whatever a reopening left.
void TFOZARVAuswertung::showOrderOnList()
{
    if (!m_module || CurrentOrderNumber.isEmpty() || CurrentOrder.AUFTRAGKEY == 0)
        return;
    TDataset &orders = m_module->Auftraege;
    if (orders.active())
        m_headerValid = orders.locate(QStringLiteral("AUFTRAGKEY"), CurrentOrder.AUFTRAGKEY);
    m_module->DsAuftraganzeige.setEnabled(m_headerValid);
    const QSignalBlocker block(LookupAuftrag);
    const int index =
        LookupAuftrag->findText(CurrentOrderNumber, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0)
        LookupAuftrag->setCurrentIndex(index);
    else
        LookupAuftrag->setEditText(CurrentOrderNumber);
    showHeader();
}

void TFOZARVAuswertung::showHeader()
{
    // The field links show the other editors; the device type is a number shown by its name.
    const bool show = m_module && m_module->DsAuftraganzeige.enabled() && m_module->Auftraege.active() &&
                      !m_module->Auftraege.isEmpty() && m_headerValid;
    if (!show) {
        anz_Bauteilart->clear();
        return;
    }
    const TField *type = m_module->Auftraege.fieldByName(QStringLiteral("BAUTEILTYP"));
    anz_Bauteilart->setText(type->isNull()           ? QString()
                            : type->asInteger() == 2 ? QStringLiteral("IGBT")
                            : type->asInteger() == 3 ? QStringLiteral("Mosfet")
                                                     : QString::number(type->asInteger()));
}

QString TFOZARVAuswertung::ChosenRunText() const
{
    return LookupAuftrag->currentText();
}

void TFOZARVAuswertung::setButtonsEnabled(bool on)
{
    BtnRefresh->setEnabled(on);
    BtnRohdaten->setEnabled(on);
}

// ---- choosing a run ----

void TFOZARVAuswertung::pickListReturn()
{
    const QString text = LookupAuftrag->currentText();
    // an entry of the list has been taken by the combo box's own choice already
    if (!text.isEmpty() && LookupAuftrag->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        return;
    choose(text);
}

void TFOZARVAuswertung::choose(const QString &text)
{
    if (m_pickListDetached || ending())
        return;
    if (m_loading) {
        // The run being loaded processes window messages; the newer choice follows once it is done.
        m_pendingChoice = text;
        m_hasPendingChoice = true;
        return;
    }
    LookupAuftragSelectionChange(text);
    while (m_hasPendingChoice && !ending()) {
        m_hasPendingChoice = false;
        const QString next = m_pendingChoice;
        LookupAuftragSelectionChange(next);
    }
}

void TFOZARVAuswertung::LookupAuftragSelectionChange(const QString &text)
{
    if (ProgramClosing)
        return;
    if (text.isEmpty()) {
        setButtonsEnabled(false);
        CurrentOrderNumber.clear();
        return;
    }
    CurrentOrderNumber = text;
    setButtonsEnabled(true);
    if (m_module) {
        if (m_module->Auftraege.active())
            m_headerValid = m_module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), text);
        // a number the list does not hold must not show another order's header
        m_module->DsAuftraganzeige.setEnabled(m_headerValid);
        showHeader();
    }
    m_loading = true;
    try {
        QCoreApplication::processEvents();
        if (!ending())
            RefreshVersuch();
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    SetVariable(QStringLiteral("AktAuftrag"), CurrentOrderNumber, 0, 0);
}

void TFOZARVAuswertung::clearRun(const QString &reason)
{
    CurrentOrder = TVersuchskopf();
    m_headerValid = false;
    Values = TRunValues();
    ValueCount = 0;
    for (ChartView *c : StackedCharts)
        for (int i = 0; i < c->seriesCount(); ++i)
            c->series(i)->clear();
    ClearTempSeries();
    ClearTransferSeries();
    BtnRohdaten->setEnabled(false);
    if (m_module)
        m_module->DsAuftraganzeige.setEnabled(false);
    showHeader();
    if (m_module) {
        m_module->Messdaten.close();
        m_module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), 0);
    }
    ShowError(reason);
}

void TFOZARVAuswertung::RefreshVersuch()
{
    if (ending())
        return;
    const bool wasLoading = m_loading;
    m_loading = true;
    try {
        OpenVersuch();
        if (CurrentOrder.AUFTRAGKEY == 0) {
            m_loading = wasLoading;
            return;
        }
        LoadCurveFiles();
        LoadMessdaten();
        ArrangeCharts();
    } catch (...) {
        m_loading = wasLoading;
        throw;
    }
    m_loading = wasLoading;
}

void TFOZARVAuswertung::OpenVersuch()
{
    if (!m_module || !m_module->ZARVDB.connected())
        throw EDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank"));
    TVersuchskopf order;
    if (!m_module->LoadOrderByNumber(CurrentOrderNumber, order)) {
        // The number names no order any more: showing the old run under it would be wrong.
        clearRun(QStringLiteral("Versuch ") + CurrentOrderNumber + QStringLiteral(" nicht gefunden"));
        return;
    }
    CurrentOrder = order;
    // The records are read once, into the value arrays (LoadMessdaten); the raw-data view opens the
    // dataset on this parameter when it is shown.
    TDataset &m = m_module->Messdaten;
    const QSignalBlocker block(&m);
    m.close();
    m.setParam(QStringLiteral("AUFTRAGKEY"), CurrentOrder.AUFTRAGKEY);
    BtnRohdaten->setEnabled(true);
    showOrderOnList();
}

void TFOZARVAuswertung::LoadMessdaten()
{
    if (!m_module)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        TRunValues v;
        m_module->ReadRunValues(CurrentOrder.AUFTRAGKEY, v);
        Values = std::move(v);
        ValueCount = Values.Count;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    AssignMessdatenSeries();
    ApplyCurveSelection();
    for (ChartView *c : StackedCharts)
        c->refresh();
}

void TFOZARVAuswertung::BtnRefreshClick()
{
    if (ProgramClosing || !m_module)
        return;
    if (m_loading) {
        // a refresh while a run loads is the same as choosing it again afterwards
        m_pendingChoice = CurrentOrderNumber;
        m_hasPendingChoice = true;
        return;
    }
    TDataset &orders = m_module->Auftraege;
    orders.close();
    orders.open();
    // the reopening fills the list again; the dataset and the header go back to the run shown
    showOrderOnList();
    m_loading = true;
    try {
        RefreshVersuch();
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    if (m_hasPendingChoice) {
        m_hasPendingChoice = false;
        choose(m_pendingChoice);
    }
}

void TFOZARVAuswertung::BtnRohdatenClick()
{
    if (m_hooks.ShowRohdaten)
        m_hooks.ShowRohdaten(*this);
}

void TFOZARVAuswertung::BitBtn1Click()
{
    CloseAuswertung();
}
