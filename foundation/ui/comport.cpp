/*
 * Carries the port component's settings over to a QSerialPort. The constructor writes every
 * setting once. Each later change comes in through applySettings, which writes only the fields
 * that differ from the current settings and throws EComPortError naming the refused setting and
 * the driver's error text. The DTR and RTS lines are only driven on an open port, so they are set
 * after open() and after each change made while the port is open. notApplied and logNotApplied
 * list what QSerialPort cannot take, for the groups selected in StoredProps.
 */
#include "comport.h"

#include "xrlib_log.h"

#include <QSerialPort>

namespace {

// Five to seven data bits map one to one; eight, and any value outside the enum, end up as Data8.
QSerialPort::DataBits dataBitsOf(TDataBits bits)
{
    switch (bits) {
    case TDataBits::dbFive:
        return QSerialPort::Data5;
    case TDataBits::dbSix:
        return QSerialPort::Data6;
    case TDataBits::dbSeven:
        return QSerialPort::Data7;
    case TDataBits::dbEight:
        break;
    }
    return QSerialPort::Data8;
}

// prNone, and any value outside the enum, falls through to NoParity.
QSerialPort::Parity parityOf(TParityBits parity)
{
    switch (parity) {
    case TParityBits::prOdd:
        return QSerialPort::OddParity;
    case TParityBits::prEven:
        return QSerialPort::EvenParity;
    case TParityBits::prMark:
        return QSerialPort::MarkParity;
    case TParityBits::prSpace:
        return QSerialPort::SpaceParity;
    case TParityBits::prNone:
        break;
    }
    return QSerialPort::NoParity;
}

// QSerialPort knows RTS/CTS, XON/XOFF or none; a custom mix gets the nearest of them.
QSerialPort::FlowControl flowOf(const TComPortSettings &s)
{
    // Hardware control wins over XON/XOFF: OutCTSFlow set together with XonXoffIn gives
    // HardwareControl.
    if (s.OutCTSFlow || s.ControlRTS == TRTSFlowControl::rtsHandshake)
        return QSerialPort::HardwareControl;
    if (s.XonXoffIn || s.XonXoffOut)
        return QSerialPort::SoftwareControl;
    return QSerialPort::NoFlowControl;
}

} // namespace

TSerialComPort::TSerialComPort(const QString &name, QSerialPort *serial) : TComPort(name), m_serial(serial)
{
    // The port starts from the component's settings, whatever the serial port was given before.
    applyChanged(settings(), true);
}

void TSerialComPort::applySettings(const TComPortSettings &next)
{
    applyChanged(next, false);
}

void TSerialComPort::applyChanged(const TComPortSettings &next, bool all)
{
    // Refused at once rather than when the port is opened later: the serial driver here has no 1.5
    // stop bits, and a port that fails to open long after the settings were loaded says nothing of why.
    if (next.StopBits == TStopBits::sbOne5StopBits)
        throw EComPortError(QStringLiteral("Port ") + Name +
                            QStringLiteral(": 1,5 Stoppbits werden nicht unterstützt"));
    const auto refuse = [this](const QString &what) {
        throw EComPortError(QStringLiteral("Port ") + Name + QStringLiteral(": ") + what +
                            QStringLiteral(" nicht gesetzt: ") + m_serial->errorString());
    };
    // Only what changed, as the component's own property writers do: a device that refuses one setting
    // does not make every later assignment fail.
    const TComPortSettings &cur = settings();
    // The name of an open port is left alone; open() sets it again before opening.
    if ((all || next.Port != cur.Port) && !m_serial->isOpen())
        m_serial->setPortName(next.Port);
    // Compared by the resulting rate, so two settings that give the same rate count as unchanged.
    if ((all || next.baudRateValue() != cur.baudRateValue()) && !m_serial->setBaudRate(next.baudRateValue()))
        refuse(QStringLiteral("Baudrate ") + QString::number(next.baudRateValue()));
    if ((all || next.DataBits != cur.DataBits) && !m_serial->setDataBits(dataBitsOf(next.DataBits)))
        refuse(QStringLiteral("Datenbits"));
    if ((all || next.Parity != cur.Parity) && !m_serial->setParity(parityOf(next.Parity)))
        refuse(QStringLiteral("Parität"));
    // Anything but two stop bits means one here, since 1.5 was refused above.
    if ((all || next.StopBits != cur.StopBits) &&
        !m_serial->setStopBits(next.StopBits == TStopBits::sbTwoStopBits ? QSerialPort::TwoStop
                                                                         : QSerialPort::OneStop))
        refuse(QStringLiteral("Stoppbits"));
    // Compared after mapping, so a change in the finer switches that maps to the same Qt mode
    // writes nothing.
    if ((all || flowOf(next) != flowOf(cur)) && !m_serial->setFlowControl(flowOf(next)))
        refuse(QStringLiteral("Flusssteuerung"));
    // A closed port gets its lines from open() instead.
    if (m_serial->isOpen())
        applyLines(next);
}

void TSerialComPort::applyLines(const TComPortSettings &s)
{
    // Under DTR handshake the line is left as it is; otherwise it is high only for dtrEnable.
    if (s.ControlDTR != TDTRFlowControl::dtrHandshake)
        m_serial->setDataTerminalReady(s.ControlDTR == TDTRFlowControl::dtrEnable);
    // Under hardware flow control RTS is not set here. Otherwise it is high only for rtsEnable, so
    // rtsToggle leaves it low.
    if (flowOf(s) != QSerialPort::HardwareControl)
        m_serial->setRequestToSend(s.ControlRTS == TRTSFlowControl::rtsEnable);
}

bool TSerialComPort::open(const QString &portName)
{
    // Cleared first, so errorText() only ever tells of the latest attempt.
    m_error.clear();
    // Closed first, so that a new name takes effect.
    if (m_serial->isOpen())
        m_serial->close();
    // An empty argument falls back to the name held in the settings.
    m_serial->setPortName(portName.isEmpty() ? settings().Port : portName);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        m_error = m_serial->errorString();
        return false;
    }
    // The lines can only be set once the port is open.
    applyLines(settings());
    return true;
}

QStringList TSerialComPort::notApplied() const
{
    const TComPortSettings &s = settings();
    QStringList out;
    const auto yes = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); };
    // Only groups selected in StoredProps are reported. A custom flow mix is listed because flowOf
    // sets only its nearest Qt mode.
    if ((StoredProps & spBasic) && s.flowControl() == TFlowControl::fcCustom)
        out << QStringLiteral("FlowControl=Custom");
    if (StoredProps & spOthers)
        out << QStringLiteral("EventChar=") + ComCharText(s.EventChar)
            << QStringLiteral("DiscardNull=") + yes(s.DiscardNull);
    if (StoredProps & spParity)
        out << QStringLiteral("Parity.Check=") + yes(s.ParityCheck)
            << QStringLiteral("Parity.Replace=") + yes(s.ParityReplace)
            << QStringLiteral("Parity.ReplaceChar=") + ComCharText(s.ParityReplaceChar);
    if (StoredProps & spBuffer)
        out << QStringLiteral("Buffer.OutputSize=%1").arg(s.OutputSize)
            << QStringLiteral("Buffer.InputSize=%1").arg(s.InputSize);
    if (StoredProps & spTimeouts)
        out << QStringLiteral("Timeouts.ReadInterval=%1").arg(s.ReadInterval)
            << QStringLiteral("Timeouts.ReadTotalConstant=%1").arg(s.ReadTotalConstant)
            << QStringLiteral("Timeouts.ReadTotalMultiplier=%1").arg(s.ReadTotalMultiplier)
            << QStringLiteral("Timeouts.WriteTotalConstant=%1").arg(s.WriteTotalConstant)
            << QStringLiteral("Timeouts.WriteTotalMultiplier=%1").arg(s.WriteTotalMultiplier);
    if (StoredProps & spFlowControl) {
        // Toggle RTS and DTR handshake are listed here; the other RTS and DTR values were set by
        // applyLines.
        if (s.ControlRTS == TRTSFlowControl::rtsToggle)
            out << QStringLiteral("FlowControl.ControlRTS=Toggle");
        if (s.ControlDTR == TDTRFlowControl::dtrHandshake)
            out << QStringLiteral("FlowControl.ControlDTR=Handshake");
        out << QStringLiteral("FlowControl.DSRSensitivity=") + yes(s.DSRSensitivity)
            << QStringLiteral("FlowControl.OutDSRFlow=") + yes(s.OutDSRFlow)
            << QStringLiteral("FlowControl.TxContinueOnXoff=") + yes(s.TxContinueOnXoff)
            << QStringLiteral("FlowControl.XoffChar=") + ComCharText(s.XoffChar)
            << QStringLiteral("FlowControl.XonChar=") + ComCharText(s.XonChar);
    }
    return out;
}

void TSerialComPort::logNotApplied() const
{
    const QStringList rest = notApplied();
    // When nothing is left out, no log line is written.
    if (!rest.isEmpty())
        WriteLog(QStringLiteral("COM"),
                 Name + QStringLiteral(": nicht angewendet: ") + rest.join(QStringLiteral(", ")));
}
