/*
 * Converts a serial port's settings between the TComPortSettings struct and readable texts in a
 * settings section named after the port. Fixed text tables, kept in the order of their enums,
 * serve both directions: textOf turns an enum into its text and valueOf turns a text back into an
 * enum. TPortIo sends every read and write either to the port's own PortIniFile or to the
 * program's store. Store writes the groups that StoredProps selects. Load reads each key with the
 * current value's text as its default and hands each value to the port before reading the next
 * key, so a refused setting leaves the earlier ones in place.
 */
#include "comportsettings.h"

#include "inicopy.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <algorithm>
#include <array>

namespace {

// The enum's underlying number indexes the table, so TBaudRate::br9600, index 7, gives "9600"; a
// value past the table's end gives an empty string.
template <typename E, std::size_t N> QString textOf(const std::array<const char *, N> &texts, E value)
{
    const auto i = std::size_t(value);
    return i < N ? QString::fromLatin1(texts[i]) : QString();
}

// Mode names are recognised without regard to letter case; an unknown text gives the fallback.
template <typename E, std::size_t N>
E valueOf(const std::array<const char *, N> &texts, const QString &text, E fallback)
{
    // The text is trimmed and then compared with each entry in turn; the first match's index is
    // cast back to E, which only works while the table keeps the enum's order.
    const QString trimmed = TrimText(text);
    for (std::size_t i = 0; i < N; ++i)
        if (trimmed.compare(QLatin1String(texts[i]), Qt::CaseInsensitive) == 0)
            return E(i);
    return fallback;
}

// Index 0 is brCustom; baudRateValue never parses "Custom" as a number, because it handles that
// mode first.
const std::array<const char *, 16> kBaudTexts = {"Custom", "110",    "300",    "600",   "1200",  "2400",
                                                 "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                                 "57600",  "115200", "128000", "256000"};
const std::array<const char *, 3> kStopTexts = {"1", "1.5", "2"};
const std::array<const char *, 4> kDataTexts = {"5", "6", "7", "8"};
const std::array<const char *, 5> kParityTexts = {"None", "Odd", "Even", "Mark", "Space"};
// The order matches TFlowControl, so "None" is index 2, fcNone.
const std::array<const char *, 4> kFlowTexts = {"Hardware", "Software", "None", "Custom"};
const std::array<const char *, 4> kRtsTexts = {"Disable", "Enable", "Handshake", "Toggle"};
const std::array<const char *, 3> kDtrTexts = {"Disable", "Enable", "Handshake"};

QString boolText(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}
// Only "yes" in any letter case counts as true; "1", "true" or an empty text all read as false.
bool textBool(const QString &text)
{
    return text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

class TPortIo
{
public:
    explicit TPortIo(TComPort &port) : m_port(port) {}

    // Values are read from the section named by the port's Name, in PortIniFile when it is set and
    // in the program's store otherwise.
    QString read(const char *key, const QString &def) const
    {
        const QString k = QString::fromLatin1(key);
        return m_port.PortIniFile ? IniReadStringFrom(m_port.PortIniFile, m_port.Name, k, def)
                                  : IniReadString(m_port.Name, k, def);
    }
    int readInt(const char *key, int def) const
    {
        const QString k = QString::fromLatin1(key);
        return m_port.PortIniFile ? IniReadIntegerFrom(m_port.PortIniFile, m_port.Name, k, def)
                                  : IniReadInteger(m_port.Name, k, def);
    }
    // When the port has its own file, that file is flushed after every single key.
    void write(const char *key, const QString &text) const
    {
        const QString k = QString::fromLatin1(key);
        if (m_port.PortIniFile) {
            m_port.PortIniFile->writeString(m_port.Name, k, text);
            m_port.PortIniFile->flush();
        } else {
            IniWriteString(m_port.Name, k, text);
        }
    }
    // With a port file, the number is written as decimal text through write, so it gets the same
    // flush; otherwise IniWriteInteger writes it.
    void writeInt(const char *key, int value) const
    {
        if (m_port.PortIniFile)
            write(key, QString::number(value));
        else
            IniWriteInteger(m_port.Name, QString::fromLatin1(key), value);
    }

    // Each value goes to the port at once, before the next key is read.
    template <typename F> void set(F change) const
    {
        // The change is made on a copy of the current set, so an EComPortError thrown by assign
        // leaves the port's set untouched and leaves Load through the caller.
        TComPortSettings next = m_port.settings();
        change(next);
        m_port.assign(next);
    }

private:
    TComPort &m_port;
};

} // namespace

TFlowControl TComPortSettings::flowControl() const
{
    // Only three exact combinations of these four fields have a name, and the other fields, such
    // as ControlDTR, play no part; rtsEnable with everything else off, for example, gives
    // fcCustom.
    if (ControlRTS == TRTSFlowControl::rtsHandshake && OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return TFlowControl::fcHardware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && XonXoffIn && XonXoffOut)
        return TFlowControl::fcSoftware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return TFlowControl::fcNone;
    return TFlowControl::fcCustom;
}

void TComPortSettings::setFlowControl(TFlowControl mode)
{
    // Custom keeps the four fields, so loading "Custom" leaves the detailed flow-control settings
    // exactly as they were.
    if (mode == TFlowControl::fcCustom)
        return;
    ControlRTS = TRTSFlowControl::rtsDisable;
    OutCTSFlow = false;
    XonXoffIn = false;
    XonXoffOut = false;
    if (mode == TFlowControl::fcHardware) {
        ControlRTS = TRTSFlowControl::rtsHandshake;
        OutCTSFlow = true;
    } else if (mode == TFlowControl::fcSoftware) {
        XonXoffIn = true;
        XonXoffOut = true;
    }
}

int TComPortSettings::baudRateValue() const
{
    // Every other mode parses its table text, so br115200 gives 115200; an enum value outside the
    // table gives an empty text and so 0.
    if (BaudRate == TBaudRate::brCustom)
        return CustomBaudRate;
    return textOf(kBaudTexts, BaudRate).toInt();
}

void TComPort::assign(const TComPortSettings &settings)
{
    // An unchanged set never reaches applySettings. m_settings is updated only after applySettings
    // returns, so a throw keeps the old set.
    if (settings == m_settings)
        return;
    applySettings(settings);
    m_settings = settings;
}

QString BaudRateText(TBaudRate rate)
{
    return textOf(kBaudTexts, rate);
}
QString StopBitsText(TStopBits bits)
{
    return textOf(kStopTexts, bits);
}
QString DataBitsText(TDataBits bits)
{
    return textOf(kDataTexts, bits);
}
QString ParityText(TParityBits parity)
{
    return textOf(kParityTexts, parity);
}
QString FlowControlText(TFlowControl mode)
{
    return textOf(kFlowTexts, mode);
}
QString RTSControlText(TRTSFlowControl control)
{
    return textOf(kRtsTexts, control);
}
QString DTRControlText(TDTRFlowControl control)
{
    return textOf(kDtrTexts, control);
}

QString ComCharText(quint8 code)
{
    // Printable codes from 33 to 127 are stored as the character itself; space, control codes and
    // codes above 127 are stored as '#' plus the decimal code, so 19 becomes "#19" and 32 becomes
    // "#32".
    if (code >= 33 && code <= 127)
        return QString(QChar(code));
    return QLatin1Char('#') + QString::number(code);
}

quint8 ComTextChar(const QString &text)
{
    // A lone "#" is not in the numeric form; it falls through to the code below and is read as the
    // character '#' itself.
    if (text.isEmpty())
        return 0;
    if (text.startsWith(QLatin1Char('#')) && text.size() > 1) {
        bool ok = false;
        const qint64 code = text.mid(1).toLongLong(&ok);
        if (!ok)
            return 0;
        // A character has codes 0 to 255; "#300" would otherwise wrap round to another character.
        return quint8(std::clamp<qint64>(code, 0, 255));
    }
    // Only the first character counts, so "AB" gives 'A'. A character with no Cp1252 code gives
    // '?'.
    const int code = Cp1252Code(text.at(0));
    return code < 0 ? quint8('?') : quint8(code);
}

void StoreComPortSettings(TComPort &port)
{
    // Writes the port's current settings as they are; nothing is read back or checked here.
    const TPortIo io(port);
    const TComPortSettings &s = port.settings();
    if (port.StoredProps & spBasic) {
        io.write("Port", s.Port);
        io.write("BaudRate", BaudRateText(s.BaudRate));
        // The custom rate is written only in Custom mode; otherwise an older CustomBaudRate key
        // stays in the file.
        if (s.BaudRate == TBaudRate::brCustom)
            io.writeInt("CustomBaudRate", s.CustomBaudRate);
        io.write("StopBits", StopBitsText(s.StopBits));
        io.write("DataBits", DataBitsText(s.DataBits));
        io.write("Parity", ParityText(s.Parity));
        // The derived mode is stored. When spFlowControl is also set, its detailed keys are stored
        // too, and on loading they are applied after this mode, so the detailed keys win.
        io.write("FlowControl", FlowControlText(s.flowControl()));
    }
    if (port.StoredProps & spOthers) {
        io.write("EventChar", ComCharText(s.EventChar));
        io.write("DiscardNull", boolText(s.DiscardNull));
    }
    if (port.StoredProps & spParity) {
        io.write("Parity.Check", boolText(s.ParityCheck));
        io.write("Parity.Replace", boolText(s.ParityReplace));
        io.write("Parity.ReplaceChar", ComCharText(s.ParityReplaceChar));
    }
    if (port.StoredProps & spBuffer) {
        io.writeInt("Buffer.OutputSize", s.OutputSize);
        io.writeInt("Buffer.InputSize", s.InputSize);
    }
    if (port.StoredProps & spTimeouts) {
        io.writeInt("Timeouts.ReadInterval", s.ReadInterval);
        io.writeInt("Timeouts.ReadTotalConstant", s.ReadTotalConstant);
        io.writeInt("Timeouts.ReadTotalMultiplier", s.ReadTotalMultiplier);
        io.writeInt("Timeouts.WriteTotalConstant", s.WriteTotalConstant);
        io.writeInt("Timeouts.WriteTotalMultiplier", s.WriteTotalMultiplier);
    }
    if (port.StoredProps & spFlowControl) {
        io.write("FlowControl.ControlRTS", RTSControlText(s.ControlRTS));
        io.write("FlowControl.ControlDTR", DTRControlText(s.ControlDTR));
        io.write("FlowControl.DSRSensitivity", boolText(s.DSRSensitivity));
        io.write("FlowControl.OutCTSFlow", boolText(s.OutCTSFlow));
        io.write("FlowControl.OutDSRFlow", boolText(s.OutDSRFlow));
        io.write("FlowControl.TxContinueOnXoff", boolText(s.TxContinueOnXoff));
        io.write("FlowControl.XonXoffIn", boolText(s.XonXoffIn));
        io.write("FlowControl.XonXoffOut", boolText(s.XonXoffOut));
        io.write("FlowControl.XoffChar", ComCharText(s.XoffChar));
        io.write("FlowControl.XonChar", ComCharText(s.XonChar));
    }
}

void LoadComPortSettings(TComPort &port)
{
    const TPortIo io(port);
    // A function rather than a copy, so each default reflects what earlier set calls have already
    // assigned; the flow-control group's defaults, for instance, already carry the result of
    // setFlowControl.
    const auto cur = [&port]() -> const TComPortSettings & { return port.settings(); };
    if (port.StoredProps & spBasic) {
        // The current value serves as the default, so a missing key leaves the setting as it was.
        const QString name = io.read("Port", cur().Port);
        io.set([&](TComPortSettings &s) { s.Port = name; });
        const TBaudRate rate =
            valueOf(kBaudTexts, io.read("BaudRate", BaudRateText(cur().BaudRate)), TBaudRate::br9600);
        io.set([&](TComPortSettings &s) { s.BaudRate = rate; });
        if (rate == TBaudRate::brCustom) {
            // The default here is 9600 whatever CustomBaudRate currently holds.
            int custom = io.readInt("CustomBaudRate", 9600);
            // No port runs at zero or fewer bauds; such a value would make the port refuse to open.
            if (custom <= 0)
                custom = 9600;
            io.set([&](TComPortSettings &s) { s.CustomBaudRate = custom; });
        }
        const TStopBits stop =
            valueOf(kStopTexts, io.read("StopBits", StopBitsText(cur().StopBits)), TStopBits::sbOneStopBit);
        io.set([&](TComPortSettings &s) { s.StopBits = stop; });
        const TDataBits data =
            valueOf(kDataTexts, io.read("DataBits", DataBitsText(cur().DataBits)), TDataBits::dbEight);
        io.set([&](TComPortSettings &s) { s.DataBits = data; });
        const TParityBits parity =
            valueOf(kParityTexts, io.read("Parity", ParityText(cur().Parity)), TParityBits::prNone);
        io.set([&](TComPortSettings &s) { s.Parity = parity; });
        const TFlowControl flow = valueOf(
            kFlowTexts, io.read("FlowControl", FlowControlText(cur().flowControl())), TFlowControl::fcCustom);
        // An unknown FlowControl text gives fcCustom, which changes nothing.
        io.set([&](TComPortSettings &s) { s.setFlowControl(flow); });
    }
    if (port.StoredProps & spOthers) {
        const quint8 event = ComTextChar(io.read("EventChar", ComCharText(cur().EventChar)));
        io.set([&](TComPortSettings &s) { s.EventChar = event; });
        const bool discard = textBool(io.read("DiscardNull", boolText(cur().DiscardNull)));
        io.set([&](TComPortSettings &s) { s.DiscardNull = discard; });
    }
    if (port.StoredProps & spParity) {
        const bool check = textBool(io.read("Parity.Check", boolText(cur().ParityCheck)));
        io.set([&](TComPortSettings &s) { s.ParityCheck = check; });
        const bool replace = textBool(io.read("Parity.Replace", boolText(cur().ParityReplace)));
        io.set([&](TComPortSettings &s) { s.ParityReplace = replace; });
        const quint8 replaceChar =
            ComTextChar(io.read("Parity.ReplaceChar", ComCharText(cur().ParityReplaceChar)));
        io.set([&](TComPortSettings &s) { s.ParityReplaceChar = replaceChar; });
    }
    if (port.StoredProps & spBuffer) {
        const int output = io.readInt("Buffer.OutputSize", cur().OutputSize);
        io.set([&](TComPortSettings &s) { s.OutputSize = output; });
        const int input = io.readInt("Buffer.InputSize", cur().InputSize);
        io.set([&](TComPortSettings &s) { s.InputSize = input; });
    }
    if (port.StoredProps & spTimeouts) {
        // Each key is paired with a pointer to the member it fills, so one loop reads and assigns
        // all five timeouts in table order.
        struct TimeoutKey
        {
            const char *Key;
            int TComPortSettings::*Field;
        };
        const TimeoutKey keys[] = {
            {"Timeouts.ReadInterval", &TComPortSettings::ReadInterval},
            {"Timeouts.ReadTotalConstant", &TComPortSettings::ReadTotalConstant},
            {"Timeouts.ReadTotalMultiplier", &TComPortSettings::ReadTotalMultiplier},
            {"Timeouts.WriteTotalConstant", &TComPortSettings::WriteTotalConstant},
            {"Timeouts.WriteTotalMultiplier", &TComPortSettings::WriteTotalMultiplier},
        };
        for (const TimeoutKey &k : keys) {
            const int value = io.readInt(k.Key, cur().*k.Field);
            // The lambda captures k and value by reference, which holds because set runs it at
            // once.
            io.set([&](TComPortSettings &s) { s.*k.Field = value; });
        }
    }
    if (port.StoredProps & spFlowControl) {
        const TRTSFlowControl rts =
            valueOf(kRtsTexts, io.read("FlowControl.ControlRTS", RTSControlText(cur().ControlRTS)),
                    TRTSFlowControl::rtsDisable);
        io.set([&](TComPortSettings &s) { s.ControlRTS = rts; });
        const TDTRFlowControl dtr =
            valueOf(kDtrTexts, io.read("FlowControl.ControlDTR", DTRControlText(cur().ControlDTR)),
                    TDTRFlowControl::dtrDisable);
        io.set([&](TComPortSettings &s) { s.ControlDTR = dtr; });
        struct BoolKey
        {
            const char *Key;
            bool TComPortSettings::*Field;
        };
        // The six switches are read and assigned in this order, each one reaching the port before
        // the next key is read.
        const BoolKey bools[] = {
            {"FlowControl.DSRSensitivity", &TComPortSettings::DSRSensitivity},
            {"FlowControl.OutCTSFlow", &TComPortSettings::OutCTSFlow},
            {"FlowControl.OutDSRFlow", &TComPortSettings::OutDSRFlow},
            {"FlowControl.TxContinueOnXoff", &TComPortSettings::TxContinueOnXoff},
            {"FlowControl.XonXoffIn", &TComPortSettings::XonXoffIn},
            {"FlowControl.XonXoffOut", &TComPortSettings::XonXoffOut},
        };
        for (const BoolKey &k : bools) {
            const bool value = textBool(io.read(k.Key, boolText(cur().*k.Field)));
            io.set([&](TComPortSettings &s) { s.*k.Field = value; });
        }
        // The XOFF and XON characters are read last, after all the flow-control switches have been
        // assigned.
        const quint8 xoff = ComTextChar(io.read("FlowControl.XoffChar", ComCharText(cur().XoffChar)));
        io.set([&](TComPortSettings &s) { s.XoffChar = xoff; });
        const quint8 xon = ComTextChar(io.read("FlowControl.XonChar", ComCharText(cur().XonChar)));
        io.set([&](TComPortSettings &s) { s.XonChar = xon; });
    }
}
