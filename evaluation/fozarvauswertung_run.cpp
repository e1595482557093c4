// The run shown in the main window: the orders pick list, the header of the chosen order, and loading,
// refreshing and clearing the run's records.

#include "fozarvauswertung.h"

#include "dbfieldlink.h"
#include "messagebox.h"
#include "msgsink.h"
#include "runreader.h"
#include "waitcursor.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTimer>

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
        // The run being loaded is abandoned: the newer choice follows at once, the old read's values are
        // never shown.
        m_pendingChoice = text;
        m_hasPendingChoice = true;
        if (m_reader)
            m_reader->cancel();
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
    {
        const QScopedValueRollback loading(m_loading, true);
        QCoreApplication::processEvents();
        if (!ending())
            RefreshVersuch();
    }
    SetVariable(QStringLiteral("AktAuftrag"), CurrentOrderNumber, 0, 0);
}

void TFOZARVAuswertung::clearRun(const QString &reason)
{
    CurrentOrder = TVersuchskopf();
    m_headerValid = false;
    // the series draw from the arrays: they let go of them before the arrays go
    for (ChartView *c : StackedCharts)
        for (int i = 0; i < c->seriesCount(); ++i)
            c->series(i)->clear();
    Values = TRunValues();
    ValueCount = 0;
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
    const QScopedValueRollback loading(m_loading, true);
    OpenVersuch();
    if (CurrentOrder.AUFTRAGKEY == 0)
        return;
    LoadCurveFiles();
    LoadMessdaten();
    ArrangeCharts();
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
    TRunValues v;
    if (!readRunValues(v))
        return;
    // The series let go of the old arrays first: they draw from the arrays, not from copies.
    for (ChartView *c : StackedCharts)
        for (int i = 0; i < c->seriesCount(); ++i)
            c->series(i)->clear();
    Values = std::move(v);
    ValueCount = Values.Count;
    AssignMessdatenSeries();
    ApplyCurveSelection();
    for (ChartView *c : StackedCharts)
        c->refresh();
}

bool TFOZARVAuswertung::readRunValues(TRunValues &values)
{
    const qint32 key = CurrentOrder.AUFTRAGKEY;
    // Inside an explicit transaction of the module the read has to see what that transaction sees: then
    // it runs on the module's own attachment, here.
    if (m_module->TaMessdaten.inTransaction() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE"))) {
        const TWaitCursor wait;
        m_module->ReadRunValues(key, values);
        return true;
    }
    if (!m_module->ZARVDB.connected())
        throw EDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank"));
    if (!m_reader)
        m_reader = new TRunReader(this);
    // The header's record count scales the progress bar and sizes the arrays; the read takes what the
    // select delivers.
    const int expected = std::max(0, CurrentOrder.ANZAHLDATENSAETZE);
    QEventLoop wait;
    bool ok = false, over = false;
    QString error;
    const QMetaObject::Connection done =
        connect(m_reader, &TRunReader::finished, &wait, [&](bool success, const QString &text) {
            ok = success;
            error = text;
            over = true;
            wait.quit();
        });
    QTimer tick;
    tick.setInterval(50);
    connect(&tick, &QTimer::timeout, &wait, [&] {
        // a newer choice, a refresh or the window's end abandons this read
        if (ending() || m_hasPendingChoice || !m_reader->running()) {
            m_reader->cancel();
            wait.quit();
            return;
        }
        showLoadProgress(true, m_reader->rowsRead(), expected);
    });
    m_reader->start(m_module->ZARVDB.params(), key, expected);
    showLoadProgress(true, 0, expected);
    tick.start();
    wait.exec();
    tick.stop();
    disconnect(done);
    showLoadProgress(false, 0, 0);
    if (!over || ending() || m_hasPendingChoice) {
        m_reader->cancel();
        return false;
    }
    for (const QString &line : m_reader->takeTrace())
        m_module->ZARVDB.trace(line);
    if (!ok) {
        m_module->ZARVDB.trace(QStringLiteral("Error: ") + error);
        throw EDatabaseError(error);
    }
    values = m_reader->takeValues();
    return true;
}

void TFOZARVAuswertung::showLoadProgress(bool on, int rows, int expected)
{
    if (!on) {
        if (m_loadPanel)
            m_loadPanel->hide();
        return;
    }
    if (!m_loadPanel) {
        // over the pages, below their tabs: the window's controls stay where they are and usable
        m_loadPanel = new QFrame(Tab_Control);
        m_loadPanel->setObjectName(QStringLiteral("LoadProgress"));
        m_loadPanel->setFrameShape(QFrame::StyledPanel);
        m_loadPanel->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(m_loadPanel);
        row->setContentsMargins(10, 6, 10, 6);
        auto *label = new QLabel(QStringLiteral("Messdaten werden geladen \u2026"), m_loadPanel);
        label->setObjectName(QStringLiteral("LoadProgressText"));
        row->addWidget(label);
        m_loadBar = new QProgressBar(m_loadPanel);
        m_loadBar->setObjectName(QStringLiteral("LoadProgressBar"));
        m_loadBar->setMinimumWidth(200);
        row->addWidget(m_loadBar);
    }
    if (expected > 0) {
        m_loadBar->setRange(0, expected);
        m_loadBar->setValue(std::min(rows, expected));
    } else {
        m_loadBar->setRange(0, 0); // no count known: the bar shows that something runs
    }
    const QSize size = m_loadPanel->sizeHint();
    m_loadPanel->setGeometry((Tab_Control->width() - size.width()) / 2, (Tab_Control->height() - size.height()) / 2,
                             size.width(), size.height());
    m_loadPanel->raise();
    m_loadPanel->show();
}

void TFOZARVAuswertung::BtnRefreshClick()
{
    if (ProgramClosing || !m_module)
        return;
    if (m_loading) {
        // a refresh while a run loads is the same as choosing it again
        m_pendingChoice = CurrentOrderNumber;
        m_hasPendingChoice = true;
        if (m_reader)
            m_reader->cancel();
        return;
    }
    TDataset &orders = m_module->Auftraege;
    orders.close();
    orders.open();
    // the reopening fills the list again; the dataset and the header go back to the run shown
    showOrderOnList();
    {
        const QScopedValueRollback loading(m_loading, true);
        RefreshVersuch();
    }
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
