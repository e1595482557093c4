#pragma once

// The settings of a serial port as the port component keeps them, and the two operations that store them
// in, and load them from, the settings file: one section named after the port, one readable text per
// setting. The port itself (opening, reading) lives in the widget library over QSerialPort; it takes the
// settings through TComPort::applySettings, which may refuse one with EComPortError.

#include <QString>

#include <stdexcept>

class TIniCopy;

enum class TBaudRate
{
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum class TStopBits
{
    sbOneStopBit,
    sbOne5StopBits,
    sbTwoStopBits
};
enum class TDataBits
{
    dbFive,
    dbSix,
    dbSeven,
    dbEight
};
enum class TParityBits
{
    prNone,
    prOdd,
    prEven,
    prMark,
    prSpace
};
enum class TFlowControl
{
    fcHardware,
    fcSoftware,
    fcNone,
    fcCustom
};
enum class TRTSFlowControl
{
    rtsDisable,
    rtsEnable,
    rtsHandshake,
    rtsToggle
};
enum class TDTRFlowControl
{
    dtrDisable,
    dtrEnable,
    dtrHandshake
};

// The groups of settings that StoredProps selects.
enum TStoredProp : int
{
    spBasic = 0x01,
    spFlowControl = 0x02,
    spBuffer = 0x04,
    spTimeouts = 0x08,
    spParity = 0x10,
    spOthers = 0x20,
};

struct TComPortSettings
{
    QString Port = QStringLiteral("COM1");
    TBaudRate BaudRate = TBaudRate::br9600;
    int CustomBaudRate = 9600;
    TStopBits StopBits = TStopBits::sbOneStopBit;
    TDataBits DataBits = TDataBits::dbEight;
    TParityBits Parity = TParityBits::prNone;

    quint8 EventChar = 0;
    bool DiscardNull = false;

    bool ParityCheck = false;
    bool ParityReplace = false;
    quint8 ParityReplaceChar = 0;

    int OutputSize = 1024;
    int InputSize = 1024;

    int ReadInterval = -1;
    int ReadTotalConstant = 0;
    int ReadTotalMultiplier = 0;
    int WriteTotalConstant = 1000;
    int WriteTotalMultiplier = 100;

    TRTSFlowControl ControlRTS = TRTSFlowControl::rtsDisable;
    TDTRFlowControl ControlDTR = TDTRFlowControl::dtrDisable;
    bool DSRSensitivity = false;
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    bool TxContinueOnXoff = false;
    bool XonXoffIn = false;
    bool XonXoffOut = false;
    quint8 XoffChar = 19;
    quint8 XonChar = 17;

    bool operator==(const TComPortSettings &) const = default;

    // The overall mode derived from the RTS control, the CTS flow and the two XON/XOFF switches.
    TFlowControl flowControl() const;
    // Hardware, Software and None first switch those four off and then set the mode's own; Custom keeps them.
    void setFlowControl(TFlowControl mode);
    // The rate the port runs at: the custom rate or the one the mode names.
    int baudRateValue() const;
};

class EComPortError : public std::runtime_error
{
public:
    explicit EComPortError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

class TComPort
{
public:
    explicit TComPort(const QString &name) : Name(name) {}
    virtual ~TComPort() = default;

    QString Name;                    // the component's name, which names the settings section
    int StoredProps = spBasic;       // the groups Store and Load handle
    TIniCopy *PortIniFile = nullptr; // when set, used instead of the program's settings store

    const TComPortSettings &settings() const { return m_settings; }
    // Assigns a changed set at once, through applySettings; an error there leaves the old set in place.
    void assign(const TComPortSettings &settings);

protected:
    // Takes a new set to the port; throws EComPortError when the port refuses it.
    virtual void applySettings(const TComPortSettings &next) { (void)next; }

private:
    TComPortSettings m_settings;
};

void StoreComPortSettings(TComPort &port);
// Throws EComPortError when the port refuses a setting; what was assigned before it stays assigned.
void LoadComPortSettings(TComPort &port);

// The value texts of the settings file.
QString BaudRateText(TBaudRate rate);
QString StopBitsText(TStopBits bits);
QString DataBitsText(TDataBits bits);
QString ParityText(TParityBits parity);
QString FlowControlText(TFlowControl mode);
QString RTSControlText(TRTSFlowControl control);
QString DTRControlText(TDTRFlowControl control);
QString ComCharText(quint8 code);
quint8 ComTextChar(const QString &text);
