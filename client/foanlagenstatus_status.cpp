// The window's displays: the stand's state and clock, the order, the channels, the oven, the button
// rules, the log list, the five-second error panel and the notice while records wait for the database.

#include "foanlagenstatus.h"

#include "curvecapture.h"
#include "databaserecorder.h"
#include "dmzarv.h"
#include "foanlagenstatus_p.h"
#include "outagesink.h"
#include "runrules.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_log.h"
#include "xrlib_msg.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace {
// Writes only when the text differs, so the values repeated in each status reply do not reset the
// line edit.
void setTextIfChanged(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}
} // namespace

void anlagenstatus::setLabelColour(QLabel *label, TLabelColour colour)
{
    // The code is stored plus one because a label without the property reads as 0 through toInt().
    // The first call therefore always paints, even for the enum's value 0.
    const int code = int(colour);
    if (label->property("zarvColour").toInt() == code + 1)
        return;
    label->setProperty("zarvColour", code + 1);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, ToQColor(colour));
    // Red gets white text; every other colour gets black.
    p.setColor(QPalette::WindowText, colour == TLabelColour::Red ? QColor(Qt::white) : QColor(Qt::black));
    // A QLabel paints its Window colour only with auto-fill on; without it the background colour
    // would not show.
    label->setAutoFillBackground(true);
    label->setPalette(p);
}

// For example, a count of 3 reads "... 3 Messdatensätze warten im Zwischenspeicher".
QString TFoAnlagenstatus::SpoolNoticeText(int count)
{
    return QStringLiteral("Datenbank nicht erreichbar: %1 Messdatensätze warten im Zwischenspeicher")
        .arg(count);
}

// Runs once per tick. The notice is shown again only when the count changes to a new positive
// number: 5 then 5 shows once, and 5 then 7 updates the text. It is cleared only when it drops to
// 0 after a shown count.
void TFoAnlagenstatus::watchSpool()
{
    if (m_closed || !m_dbRecorder)
        return;
    const int count = m_dbRecorder->spooledCount();
    if (count > 0 && count != m_shownSpoolCount)
        ShowSystemInfo(SpoolNoticeText(count));
    else if (count == 0 && m_shownSpoolCount > 0)
        ClearSystemInfo();
    m_shownSpoolCount = count;
    // Placed on every tick while records wait, because an error shown in between may have moved
    // the strip.
    if (count > 0)
        placeSpoolNotice();
    // When no records wait any more, the outage sink is asked to end the outage, with 10000 passed
    // to its quiet check.
    if (count == 0 && m_outageSink)
        m_outageSink->endOutageIfQuiet(10000);
}

void TFoAnlagenstatus::placeSpoolNotice()
{
    // The notice stays for the whole outage, and the operator keeps watching the currents meanwhile: it
    // goes below the channel panels, at the foot of the window, instead of the middle of the screen. An
    // error shown in between moves the strip back; the next tick brings the notice down again.
    TFoMsg *strip = TFoMsg::MsgForm();
    // Moves the strip only while it is visible and carries a system notice and this window is
    // showing; an error in the strip is left where it is.
    if (!strip || !strip->isVisible() || strip->kind() != TFoMsg::TKind::System || !isVisible())
        return;
    // Channel edits are indexed from 1 to ChannelCount, so this is the last channel's edit.
    const QWidget *lowest = ChannelEdits[ChannelCount];
    const int channelsBottom = lowest->mapToGlobal(QPoint(0, lowest->height())).y();
    const QRect window = frameGeometry();
    const QSize size = strip->frameGeometry().size();
    // Centred across the window frame, it sits at the window's foot unless that would overlap the
    // channels. For example, with channels ending at 600, a frame bottom of 799 and a strip 50
    // high, it goes to max(604, 750) = 750.
    const QPoint place(window.left() + (window.width() - size.width()) / 2,
                       qMax(channelsBottom + 4, window.bottom() + 1 - size.height()));
    if (strip->pos() != place)
        strip->move(place);
}

void TFoAnlagenstatus::AddLogLine(int kind, const QString &text)
{
    if (text.isEmpty())
        return;
    // Kinds 0 to 3 select a one-letter log category; any other kind is logged as " ".
    static const char *const categories[] = {" ", "s", "i", "o"};
    const QString category = QString::fromLatin1(kind >= 0 && kind <= 3 ? categories[kind] : " ");
    WriteLog(category, text);
    // The line always reaches the log file, but the list is left alone once the window is closed
    // or while Check_Stop is ticked.
    if (m_closed || Check_Stop->isChecked())
        return;
    // Trimming before the add keeps the list at no more than 41 entries. takeItem hands over the
    // item, so it is deleted here.
    while (Logging->count() > 40)
        delete Logging->takeItem(0);
    Logging->addItem(text);
}

// Gathers the connection state that ComputeButtonStates and OrderRegistered decide from, so both
// read the same inputs.
TButtonInputs TFoAnlagenstatus::buttonInputs() const
{
    TButtonInputs in;
    in.Development = DevelopmentMode;
    in.Connected = m_conn->IsConnected();
    in.StandOrderKey = m_conn->StandOrderKey;
    in.StandState = m_conn->StandState;
    in.StandOrderStatus = m_conn->StandOrderStatus;
    return in;
}

bool TFoAnlagenstatus::OrderRegistered() const
{
    // The leading :: calls the free function of the same name instead of this member, which would
    // otherwise call itself.
    return ::OrderRegistered(buttonInputs());
}

void TFoAnlagenstatus::UpdateButtons()
{
    if (ProgramClosing)
        return;
    const TButtonStates s = ComputeButtonStates(buttonInputs());
    LookupAuftrag->setEnabled(s.LookupAuftrag);
    Starten_Btn->setEnabled(s.Starten);
    Testmessung_Btn->setEnabled(s.Testmessung);
    m_curves->EnableStarts(s.StartTK, s.StartVK, s.TKIndex, s.VKIndex);
    Laden_Btn->setEnabled(s.Laden);
    Abmelden_Btn->setEnabled(s.Abmelden);
    STOP_Btn->setEnabled(s.Stop);
}

void TFoAnlagenstatus::EnableOrderFields(bool clockEnabled)
{
    UpdateButtons();
    Uhrzeit->setEnabled(clockEnabled);
    // Caches the enabled state so that ShowStandStatus touches the fields only when it flips.
    const bool on = m_conn->StandOrderKey > 0;
    m_orderFieldsEnabled = on;
    for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_Restlaufzeit, Anz_Interval,
                         Anz_RestPos, Anz_RestNeg, Anz_AnzDatensaetze, anz_Bauteilart})
        e->setEnabled(on);
}

void TFoAnlagenstatus::ShowStandStatus()
{
    if (displaysStopped())
        return;
    const bool conn = m_conn->IsConnected();
    const TStandLabel label = ComputeStandLabel(conn, m_conn->StandState);
    // When disconnected, the stand label is always rewritten, the status line is hidden and the
    // remaining time is emptied.
    if (!conn) {
        AnlagenstatusLabel->setText(label.Text);
        anlagenstatus::setLabelColour(AnlagenstatusLabel, label.Colour);
        Versuchsstatus_label->setVisible(false);
        Versuchsstatus_label->clear();
        setTextIfChanged(Anz_Restlaufzeit, QString());
    } else {
        const TStatusLine line = ComputeStatusLine(conn, m_conn->StatusText, m_conn->StandOrderStatus);
        Versuchsstatus_label->setVisible(true);
        if (Versuchsstatus_label->text() != line.Text)
            Versuchsstatus_label->setText(line.Text);
        anlagenstatus::setLabelColour(Versuchsstatus_label, line.Colour);
        // A running timer is not restarted, so a repeated error line does not extend the five
        // seconds.
        if (line.ArmErrorTimer && !Fehlertimer.isActive())
            Fehlertimer.start();
        // When connected, the stand label changes only when ComputeStandLabel asks for it.
        if (label.Change) {
            if (AnlagenstatusLabel->text() != label.Text)
                AnlagenstatusLabel->setText(label.Text);
            anlagenstatus::setLabelColour(AnlagenstatusLabel, label.Colour);
        }
    }
    // The order fields are active while the displayed order is the stand's own; two zero keys also
    // count as a match.
    const bool shownIsStands = CurrentOrder.AUFTRAGKEY == m_conn->StandOrderKey;
    if (shownIsStands != m_orderFieldsEnabled) {
        m_orderFieldsEnabled = shownIsStands;
        for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_Restlaufzeit,
                             Anz_Interval, Anz_RestPos, Anz_RestNeg, Anz_AnzDatensaetze, anz_Bauteilart})
            e->setEnabled(shownIsStands);
    }
    UpdateButtons();
}

void TFoAnlagenstatus::ShowChannelValue(int channel, const QString &fieldText)
{
    if (displaysStopped())
        return;
    QLineEdit *edit = nullptr;
    int factor = 1, decimals = 1, divisor = 10;
    // Channels 1 to ChannelCount use the current unit's factor and decimals with divisor 10000.
    // Channels 19 and 20 go to U1 and U2 with factor 1, one decimal and divisor 10. Any other
    // channel is ignored.
    if (channel >= 1 && channel <= ChannelCount) {
        edit = ChannelEdits[size_t(channel)];
        factor = UnitFactor;
        decimals = UnitDecimals;
        divisor = 10000;
    } else if (channel == 19) {
        edit = U1;
    } else if (channel == 20) {
        edit = U2;
    } else {
        return;
    }
    const TChannelValue v = ComputeChannelValue(fieldText, factor, decimals, divisor);
    if (edit->isEnabled() != v.Active)
        edit->setEnabled(v.Active);
    setTextIfChanged(edit, v.Text);
}

// ShowChannelValue and ShowOrder read UnitFactor, UnitDecimals and CurrentUnit, so this must run
// whenever CurrentOrder changes.
void TFoAnlagenstatus::UpdateChannelUnits()
{
    m_curves->EnableUsedChannels(CurrentOrder);
    const TCurrentUnit unit = UnitForOrder(CurrentOrder);
    CurrentUnit = unit.Unit;
    UnitFactor = unit.Factor;
    UnitDecimals = unit.Decimals;
}

void TFoAnlagenstatus::ShowOrder(bool force)
{
    if (m_closed)
        return;
    // Fills the fields when forced, or when the displayed order is not the one the stand reports.
    const bool fill = force || CurrentOrder.AUFTRAGKEY != m_conn->StandOrderKey;
    if (fill) {
        // Without force, the stand's order is reloaded by its key. If that finds nothing,
        // CurrentOrder stays as it was.
        if (!force && DMZARV) {
            TVersuchskopf loaded = CurrentOrder;
            if (DMZARV->LoadOrderByKey(m_conn->StandOrderKey, loaded))
                CurrentOrder = loaded;
        }
        const TVersuchskopf &o = CurrentOrder;
        // Runs first because the caption and the current limits below use the new unit and factor.
        UpdateChannelUnits();
        Label6->setText(QStringLiteral("Einzelströme [") + CurrentUnit + QStringLiteral("]"));
        LookupAuftrag->setEditText(o.VERSUCHSNR);
        Anz_Versuchsnr->setText(o.VERSUCHSNR);
        CurrentOrderNumber = TrimText(o.VERSUCHSNR);
        Anz_Bauteil->setText(o.TEILENR);
        Anz_Bediener->setText(o.BEDIENER);
        Anz_Datum->setText(OrderDateText(o.DATUM));
        Anz_Restlaufzeit->setText(FormatValue(o.RESTZEIT_POS + o.RESTZEIT_NEG, 2, QStringLiteral(" h")));
        Anz_Interval->setText(FormatValue(o.SPEICHERFREQ, 0, QStringLiteral(" min")));
        Anz_RestPos->setText(FormatValue(o.RESTZEIT_POS, 1, QStringLiteral(" h")));
        Anz_RestNeg->setText(FormatValue(o.RESTZEIT_NEG, 1, QStringLiteral(" h")));
        Anz_AnzDatensaetze->setText(QString::number(o.ANZAHLDATENSAETZE));
        // The numeric type stays in the "value" property while the text shows 2 as IGBT, 3 as
        // Mosfet, and any other type as its number.
        anz_Bauteilart->setProperty("value", QString::number(o.BAUTEILTYP));
        anz_Bauteilart->setText(o.BAUTEILTYP == 2   ? QStringLiteral("IGBT")
                                : o.BAUTEILTYP == 3 ? QStringLiteral("Mosfet")
                                                    : QString::number(o.BAUTEILTYP));
        for (int n = 1; n <= ChannelCount; ++n) {
            ChannelLabels[size_t(n)]->setText(ChannelLabelText(n, o));
            ChannelLabels[size_t(n)]->update();
        }
        Lab_tempregelung->setText(o.TEMPREGELUNG_AKTIV ? QStringLiteral("Regelung aktiv")
                                                       : QStringLiteral("Regelung inaktiv"));
        ANz_T_Soll->setText(FormatValue(o.T_SOLL, 1, QStringLiteral(" °C")));
        Anz_T_max->setText(FormatValue(o.T_MAX, 1, QStringLiteral(" °C")));
        U_SOLL->setText(FormatValue(o.U_SOLL, 1, QStringLiteral(" V")));
        // Limits get three decimals only when the unit uses three, otherwise none.
        const int dec = UnitDecimals == 3 ? 3 : 0;
        const QString unit = QStringLiteral(" ") + CurrentUnit;
        I_MAX_pos->setText(FormatValue(o.I_MAX_POS / UnitFactor, dec, unit));
        I_MAx_Neg->setText(FormatValue(o.I_MAX_NEG / UnitFactor, dec, unit));
    } else if (m_conn->StandOrderKey <= 0) {
        ClearOrderDisplay();
    }
    UpdateButtons();
}

void TFoAnlagenstatus::ClearOrderDisplay()
{
    // The order and stand key are reset even after closing; only the widgets are spared then.
    CurrentOrder.AUFTRAGKEY = 0;
    CurrentOrder.VERSUCHSNR.clear();
    m_conn->StandOrderKey = 0;
    if (m_closed)
        return;
    for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_RestPos, Anz_RestNeg,
                         Anz_Interval, Anz_Restlaufzeit, Anz_AnzDatensaetze})
        setTextIfChanged(e, QString());
}

void TFoAnlagenstatus::ShowStandClock(const QString &hoursMinutes)
{
    if (displaysStopped())
        return;
    if (Uhrzeit->text() != hoursMinutes)
        Uhrzeit->setText(hoursMinutes);
    // Any clock update from the stand enables the clock field.
    Uhrzeit->setEnabled(true);
}

void TFoAnlagenstatus::ShowRecordCount(int count)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_AnzDatensaetze, QString::number(count));
}

void TFoAnlagenstatus::ShowRemainingPhases(double restPos, double restNeg)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_RestPos, FormatValue(restPos, 1, QStringLiteral(" h")));
    setTextIfChanged(Anz_RestNeg, FormatValue(restNeg, 1, QStringLiteral(" h")));
}

void TFoAnlagenstatus::ShowRemainingTotal(double hours)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_Restlaufzeit, FormatValue(hours, 2, QStringLiteral(" h")));
}

void TFoAnlagenstatus::ShowStandTemperatures(double setTemp, double idleTemp, double ovenTemp)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_TSoll, FormatValue(setTemp, 1, QStringLiteral(" °C")));
    setTextIfChanged(Anz_TIdle, FormatValue(idleTemp, 1, QStringLiteral(" °C")));
    setTextIfChanged(Anz_tofen, FormatValue(ovenTemp, 1, QStringLiteral(" °C")));
}

void TFoAnlagenstatus::ShowOvenStatus(const QString &text, bool fault)
{
    if (displaysStopped())
        return;
    Anz_OfenStatus->setEnabled(true);
    // The stored state is 1 for normal and 2 for a fault. A missing property reads as 0, so the
    // palette is set on the first call and afterwards only when the state flips.
    const int state = fault ? 2 : 1;
    if (Anz_OfenStatus->property("zarvFault").toInt() != state) {
        Anz_OfenStatus->setProperty("zarvFault", state);
        setDisplayPalette(Anz_OfenStatus, fault ? QColor(0xFF, 0x00, 0x00) : m_activeBackground,
                          m_activeText);
    }
    setTextIfChanged(Anz_OfenStatus, text);
}

void TFoAnlagenstatus::ShowErrorPanel(const QString &text)
{
    // Order numbers and stand texts come from outside: shown as text, never as mark-up.
    FehlerpanelText->setText(QStringLiteral("<P align=\"center\">") + text.toHtmlEscaped() +
                             QStringLiteral("</P>"));
    // Keeps the unescaped text, since the label itself holds HTML.
    FehlerpanelText->setProperty("plainText", text);
    // The panel grows with the text, so no line and no descender is cut.
    const int textHeight = FehlerpanelText->heightForWidth(ErrorPanelWidth - 2 * Fehlerpanel->frameWidth());
    // The height is at least 141. Otherwise it is 32 + text height + both frames + 4; for example,
    // a frame of 1 and text 120 high give 158.
    Fehlerpanel->setFixedHeight(std::max(141, 32 + textHeight + 2 * Fehlerpanel->frameWidth() + 4));
    placeErrorPanel();
    Fehlerpanel->show();
    Fehlerpanel->raise();
    // Handles pending events so the panel is painted before the caller continues.
    QCoreApplication::processEvents();
    // A running timer is not restarted: the panel goes five seconds after the first message.
    if (!Fehlertimer.isActive())
        Fehlertimer.start();
}

void TFoAnlagenstatus::FehlertimerTimer()
{
    // Stopping the timer lets the isActive checks start a fresh five-second countdown for the next
    // error.
    Fehlertimer.stop();
    Fehlerpanel->hide();
}
