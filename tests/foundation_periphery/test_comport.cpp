// The serial-port settings in the settings file: the first load of the barcode reader, every text rule,
// a round trip of every key (through the program's settings and through an INI object of the caller),
// the settings applied to a real pseudo-terminal, and the question dialog's reader reading a barcode
// line with the port settings it loaded.

#include "peripherytest.h"

#include "comport.h"
#include "inicopy.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "testwait.h"
#include "xrlib_log.h"

#include <QLineEdit>
#include <QSerialPort>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Each test gets its own temporary folder holding a settings file with one PROGRAMM section that
// sets COM_Logging. The program's globals are pointed at that folder. ProgramIni is dropped before
// and after each test, so no test reads what an earlier one loaded.
class ComPortSettings : public ::testing::Test
{
protected:
    // Runs once for the whole suite, before the first SetUp; the ports and the dialog below are
    // created only after it.
    static void SetUpTestSuite() { TestApp(); }
    void SetUp() override
    {
        // If the folder could not be made, the test stops here and the globals keep the previous
        // test's values.
        ASSERT_TRUE(m_tmp.isValid());
        // IniClose and ProgramIni.reset come before IniFileName changes, the same reset the tests
        // repeat after rewriting the file, so the next load starts from the file as written.
        IniClose();
        ProgramIni.reset();
        // The settings file and the common folder both lie inside the temporary folder, so nothing
        // outside it is touched.
        IniFileName = m_tmp.path() + QStringLiteral("/QUENDRIX.INI");
        CommonAppPath = m_tmp.path();
        AppName = QStringLiteral("COMTEST");
        // CRLF line endings, as the tests write every INI text.
        WriteFile(IniFileName, "[PROGRAMM]\r\nCOM_Logging=ja\r\n\r\n");
    }
    void TearDown() override
    {
        // The log file is closed as well, so the next test's log checks see only its own queued
        // items.
        ProgramIni.reset();
        CloseLogFile();
        IniFileName.clear();
    }
    // The section as the file holds it, line by line.
    QStringList section(const QString &name) const
    {
        // Reads the file through a separate TIniCopy rather than ProgramIni, so the test sees what
        // actually reached the disk, in file order.
        TIniCopy ini(IniFileName);
        ini.load();
        return ini.sectionValues(name);
    }
    QString dir() const { return m_tmp.path(); }

private:
    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir m_tmp;
};

// One value per key, so that storing, loading and comparing with operator== fails on any key that
// is lost or read into the wrong field.
TComPortSettings everyKeyChanged()
{
    TComPortSettings s;
    s.Port = QStringLiteral("/dev/ttyUSB3");
    // A custom rate is needed for CustomBaudRate to be written at all; the last block of
    // EveryKeyRoundTrips shows it is skipped otherwise.
    s.BaudRate = TBaudRate::brCustom;
    s.CustomBaudRate = 31250;
    s.StopBits = TStopBits::sbTwoStopBits;
    s.DataBits = TDataBits::dbSeven;
    s.Parity = TParityBits::prMark;
    // Character fields are written as "#" plus the code when they are not printable: 13 gives
    // "#13", 200 gives "#200", and 0 gives "#0".
    s.EventChar = 13;
    s.DiscardNull = true;
    s.ParityCheck = true;
    s.ParityReplace = true;
    s.ParityReplaceChar = 200;
    s.OutputSize = 4096;
    s.InputSize = 2048;
    s.ReadInterval = 10;
    s.ReadTotalConstant = 20;
    s.ReadTotalMultiplier = 30;
    s.WriteTotalConstant = 40;
    s.WriteTotalMultiplier = 50;
    s.ControlRTS = TRTSFlowControl::rtsToggle;
    s.ControlDTR = TDTRFlowControl::dtrHandshake;
    s.DSRSensitivity = true;
    s.OutCTSFlow = true;
    s.OutDSRFlow = true;
    s.TxContinueOnXoff = true;
    s.XonXoffIn = true;
    // The only flag left false, so the No form is also round-tripped.
    s.XonXoffOut = false;
    // A printable character is stored as itself: '!' gives "FlowControl.XoffChar=!".
    s.XoffChar = '!';
    s.XonChar = 0;
    return s;
}

// All six StoredProps groups. A port whose StoredProps is not set writes only the six basic keys,
// as the last part of EveryKeyRoundTrips expects.
constexpr int kAllGroups = spBasic | spOthers | spParity | spBuffer | spTimeouts | spFlowControl;

} // namespace

TEST_F(ComPortSettings, FirstLoadWritesTheReadersCurrentSettings)
{
    // The file has no section for this port, so loading writes the port's current settings back
    // under the upper-case section name and leaves the port's settings unchanged.
    TComPort port(QStringLiteral("BCReader"));
    LoadComPortSettings(port);
    EXPECT_EQ(section(QStringLiteral("BCREADER")),
              QStringList({"Port=COM1", "BaudRate=9600", "StopBits=1", "DataBits=8", "Parity=None",
                           "FlowControl=None"}));
    EXPECT_TRUE(ReadFile(IniFileName).contains("[BCREADER]"));
    EXPECT_EQ(port.settings(), TComPortSettings());
}

TEST_F(ComPortSettings, TextsAreReadByTheirRules)
{
    // Each case is one stored text, a check on the loaded settings, and a label printed when the
    // check fails.
    struct Case
    {
        const char *Stored;
        std::function<bool(const TComPortSettings &)> Holds;
        const char *What;
    };
    const Case cases[] = {
        {"BaudRate=12345", [](auto &s) { return s.BaudRate == TBaudRate::br9600; }, "unknown rate: 9600"},
        {"BaudRate=115200", [](auto &s) { return s.BaudRate == TBaudRate::br115200; }, "a listed rate"},
        {"BaudRate=custom",
         [](auto &s) { return s.BaudRate == TBaudRate::brCustom && s.CustomBaudRate == 9600; },
         "custom in small letters"},
        {"BaudRate=Custom\r\nCustomBaudRate=31250", [](auto &s) { return s.CustomBaudRate == 31250; },
         "custom rate"},
        {"BaudRate=Custom\r\nCustomBaudRate=0", [](auto &s) { return s.CustomBaudRate == 9600; },
         "zero bauds"},
        {"BaudRate=Custom\r\nCustomBaudRate=-300", [](auto &s) { return s.CustomBaudRate == 9600; },
         "negative bauds"},
        {"BaudRate=Custom\r\nCustomBaudRate=schnell", [](auto &s) { return s.CustomBaudRate == 9600; },
         "no number"},
        {"BaudRate=19200\r\nCustomBaudRate=555", [](auto &s) { return s.CustomBaudRate == 9600; },
         "not read unless custom"},
        {"DataBits=9", [](auto &s) { return s.DataBits == TDataBits::dbEight; }, "nine data bits"},
        {"DataBits=7", [](auto &s) { return s.DataBits == TDataBits::dbSeven; }, "seven data bits"},
        {"StopBits=2", [](auto &s) { return s.StopBits == TStopBits::sbTwoStopBits; }, "two stop bits"},
        {"StopBits=3", [](auto &s) { return s.StopBits == TStopBits::sbOneStopBit; }, "unknown stop bits"},
        {"Parity=even", [](auto &s) { return s.Parity == TParityBits::prEven; }, "parity in small letters"},
        {"Parity=Gerade", [](auto &s) { return s.Parity == TParityBits::prNone; }, "unknown parity"},
        {"FlowControl=hardware",
         [](auto &s) {
             // Hardware flow sets RTS handshake and CTS output flow, with XON/XOFF off.
             return s.ControlRTS == TRTSFlowControl::rtsHandshake && s.OutCTSFlow && !s.XonXoffIn;
         },
         "hardware flow"},
        {"FlowControl=Software",
         [](auto &s) {
             // Software flow turns on XON/XOFF in both directions with CTS off, and flowControl()
             // reports it back as software.
             return s.XonXoffIn && s.XonXoffOut && !s.OutCTSFlow &&
                    s.flowControl() == TFlowControl::fcSoftware;
         },
         "software flow"},
        {"FlowControl=irgendwie", [](auto &s) { return s.flowControl() == TFlowControl::fcNone; },
         "unknown flow: Custom, which changes nothing"},
        {"Port=/dev/ttyS4", [](auto &s) { return s.Port == "/dev/ttyS4"; }, "port name as it stands"},
    };
    // Each case rewrites the whole file with only its own key and resets ProgramIni, so a case
    // never sees an earlier case's key.
    for (const Case &c : cases) {
        WriteFile(IniFileName, QByteArray("[BCReader]\r\n") + c.Stored + "\r\n");
        ProgramIni.reset();
        TComPort port(QStringLiteral("BCReader"));
        LoadComPortSettings(port);
        EXPECT_TRUE(c.Holds(port.settings())) << c.What;
    }
    // Custom without its rate: the rate is written back with 9600.
    WriteFile(IniFileName, "[BCReader]\r\nBaudRate=custom\r\n");
    // BaudRate=custom with no rate loads 9600 (see the "custom in small letters" case) and writes
    // that 9600 back to the file.
    ProgramIni.reset();
    TComPort port(QStringLiteral("BCReader"));
    LoadComPortSettings(port);
    EXPECT_TRUE(section(QStringLiteral("BCREADER")).contains("CustomBaudRate=9600"));
}

TEST_F(ComPortSettings, CharactersBooleansAndTheirTexts)
{
    // Pairs a stored text with the character code ComTextChar is expected to read from it.
    struct CharCase
    {
        const char *Text;
        int Code;
    };
    // Out-of-range codes clamp: "#300" gives 255 and "#-4" gives 0. A "#" with no digits is the
    // character itself (35), a bad number gives 0, and a longer text uses its first character
    // ("xy" gives 120).
    for (const CharCase &c :
         {CharCase{"#13", 13}, CharCase{"A", 65}, CharCase{"", 0}, CharCase{"#300", 255}, CharCase{"#-4", 0},
          CharCase{"#abc", 0}, CharCase{"#", 35}, CharCase{"xy", 120}, CharCase{"#0", 0}})
        EXPECT_EQ(ComTextChar(QString::fromLatin1(c.Text)), c.Code) << c.Text;
    // Code 32 (space) already takes the "#" form, while 33 is written as "!".
    EXPECT_EQ(ComCharText(13), "#13");
    EXPECT_EQ(ComCharText(32), "#32");
    EXPECT_EQ(ComCharText(33), "!");
    EXPECT_EQ(ComCharText(200), "#200");

    WriteFile(IniFileName,
              "[BCReader]\r\nParity.Check=yes\r\nParity.Replace=1\r\nEventChar=#13\r\nDiscardNull=YES\r\n");
    TComPort port(QStringLiteral("BCReader"));
    // Only the Others and Parity groups are read. "yes" and "YES" read as true, but "1" does not,
    // so ParityReplace stays false.
    port.StoredProps = spOthers | spParity;
    LoadComPortSettings(port);
    EXPECT_TRUE(port.settings().ParityCheck);
    EXPECT_FALSE(port.settings().ParityReplace);
    EXPECT_EQ(port.settings().EventChar, 13);
    EXPECT_TRUE(port.settings().DiscardNull);
}

// Every key of every group, in the order both operations handle them, and back again.
TEST_F(ComPortSettings, EveryKeyRoundTrips)
{
    // Stores everyKeyChanged with all groups and compares the whole section, which fixes both the
    // key names and their order.
    TComPort stored(QStringLiteral("Waage"));
    stored.StoredProps = kAllGroups;
    stored.assign(everyKeyChanged());
    StoreComPortSettings(stored);
    EXPECT_EQ(section(QStringLiteral("WAAGE")), QStringList({"Port=/dev/ttyUSB3",
                                                             "BaudRate=Custom",
                                                             "CustomBaudRate=31250",
                                                             "StopBits=2",
                                                             "DataBits=7",
                                                             "Parity=Mark",
                                                             "FlowControl=Custom",
                                                             "EventChar=#13",
                                                             "DiscardNull=Yes",
                                                             "Parity.Check=Yes",
                                                             "Parity.Replace=Yes",
                                                             "Parity.ReplaceChar=#200",
                                                             "Buffer.OutputSize=4096",
                                                             "Buffer.InputSize=2048",
                                                             "Timeouts.ReadInterval=10",
                                                             "Timeouts.ReadTotalConstant=20",
                                                             "Timeouts.ReadTotalMultiplier=30",
                                                             "Timeouts.WriteTotalConstant=40",
                                                             "Timeouts.WriteTotalMultiplier=50",
                                                             "FlowControl.ControlRTS=Toggle",
                                                             "FlowControl.ControlDTR=Handshake",
                                                             "FlowControl.DSRSensitivity=Yes",
                                                             "FlowControl.OutCTSFlow=Yes",
                                                             "FlowControl.OutDSRFlow=Yes",
                                                             "FlowControl.TxContinueOnXoff=Yes",
                                                             "FlowControl.XonXoffIn=Yes",
                                                             "FlowControl.XonXoffOut=No",
                                                             "FlowControl.XoffChar=!",
                                                             "FlowControl.XonChar=#0"}));

    // Dropped so that the load reads back the file just written.
    ProgramIni.reset();
    TComPort loaded(QStringLiteral("Waage"));
    loaded.StoredProps = kAllGroups;
    LoadComPortSettings(loaded);
    EXPECT_EQ(loaded.settings(), everyKeyChanged());

    // Through an INI object of the caller: the same texts, the section as the port names it.
    TIniCopy own(dir() + QStringLiteral("/own.ini"));
    // With PortIniFile set, the settings go to the caller's object. reread loads own.ini from
    // disk, so the store must have saved it there, under "Waage" with the port's own capitals
    // rather than upper case.
    stored.PortIniFile = &own;
    StoreComPortSettings(stored);
    TIniCopy reread(dir() + QStringLiteral("/own.ini"));
    reread.load();
    EXPECT_EQ(reread.sectionNames(), QStringList({"Waage"}));
    TComPort other(QStringLiteral("Waage"));
    other.StoredProps = kAllGroups;
    other.PortIniFile = &reread;
    LoadComPortSettings(other);
    EXPECT_EQ(other.settings(), everyKeyChanged());

    // Only the basic group, and a rate that is not custom: CustomBaudRate is neither written nor read.
    WriteFile(IniFileName, "");
    // Starts from an empty file and a port with default StoredProps; CustomBaudRate 1234 must not
    // appear because the rate is 19200.
    ProgramIni.reset();
    TComPortSettings s;
    s.BaudRate = TBaudRate::br19200;
    s.CustomBaudRate = 1234;
    TComPort basic(QStringLiteral("BCReader"));
    basic.assign(s);
    StoreComPortSettings(basic);
    EXPECT_EQ(section(QStringLiteral("BCREADER")),
              QStringList({"Port=COM1", "BaudRate=19200", "StopBits=1", "DataBits=8", "Parity=None",
                           "FlowControl=None"}));
}

namespace {

// A pseudo-terminal pair from openpty. Name is the slave's device path and stays empty if openpty
// fails, which the tests assert against.
struct TPty
{
    int Master = -1;
    int Slave = -1;
    QString Name;
    TPty()
    {
        char name[256] = {};
        if (::openpty(&Master, &Slave, name, nullptr, nullptr) == 0)
            Name = QString::fromLocal8Bit(name);
    }
    // Closes only the descriptors openpty set; both start at -1.
    ~TPty()
    {
        if (Master >= 0)
            ::close(Master);
        if (Slave >= 0)
            ::close(Slave);
    }
    // Reads the line settings of the slave, the side the serial port opens by name.
    termios attributes() const
    {
        termios t{};
        ::tcgetattr(Slave, &t);
        return t;
    }
};

} // namespace

// The settings QSerialPort can set reach the terminal's line settings; 1.5 stop bits are refused as soon
// as they are loaded, and what was loaded before stays.
TEST_F(ComPortSettings, AppliedToARealTerminal)
{
    TPty pty;
    ASSERT_FALSE(pty.Name.isEmpty());
    QSerialPort serial;
    // TSerialComPort applies the loaded settings to the QSerialPort it is given; the test inspects
    // that same object.
    TSerialComPort port(QStringLiteral("BCReader"), &serial);
    port.StoredProps = kAllGroups;
    WriteFile(IniFileName, "[BCReader]\r\nBaudRate=19200\r\nDataBits=7\r\nParity=Even\r\nStopBits=2\r\n"
                           "FlowControl=Hardware\r\nTimeouts.ReadInterval=77\r\nEventChar=#10\r\n");
    // Loaded before opening; the open applies the settings to the terminal.
    LoadComPortSettings(port);
    ASSERT_TRUE(port.open(pty.Name)) << port.errorText().toStdString();
    const termios t = pty.attributes();
    // Speed, CSTOPB (two stop bits) and CRTSCTS (hardware flow) are checked on the terminal
    // itself.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    // A pseudo-terminal always runs 8 data bits without parity (the kernel puts them back), so these two
    // are seen on the port object.
    EXPECT_EQ(serial.dataBits(), QSerialPort::Data7);
    EXPECT_EQ(serial.parity(), QSerialPort::EvenParity);
    // Keys QSerialPort has no setting for are kept as their stored texts and reported by
    // notApplied().
    EXPECT_TRUE(port.notApplied().contains("Timeouts.ReadInterval=77"));
    EXPECT_TRUE(port.notApplied().contains("EventChar=#10"));
    port.logNotApplied();
    bool logged = false;
    // Dereferences LogFile, so this loop relies on logNotApplied having opened the log.
    for (const TLogItem &item : LogFile->QueuedItems())
        logged |= item.Text.contains("nicht angewendet") && item.Text.contains("Timeouts.ReadInterval=77");
    EXPECT_TRUE(logged) << "what the port cannot apply is logged";

    // Data goes through.
    ASSERT_EQ(::write(pty.Master, "4711\r\n", 6), 6);
    // The first wait allows 3 s. Later reads wait 500 ms each until all 6 bytes arrive, because
    // the line can come in several pieces.
    ASSERT_TRUE(serial.waitForReadyRead(3000));
    QByteArray got = serial.readAll();
    while (got.size() < 6 && serial.waitForReadyRead(500))
        got += serial.readAll();
    EXPECT_EQ(got, "4711\r\n");

    // Changed while open: applied at once.
    serial.close();
    // BaudRate comes before the refused StopBits=1.5, and DataBits after it.
    WriteFile(IniFileName, "[BCReader]\r\nBaudRate=38400\r\nStopBits=1.5\r\nDataBits=8\r\n");
    ProgramIni.reset();
    ASSERT_TRUE(port.open(pty.Name));
    try {
        // Loading into an open port throws EComPortError at the 1.5 stop bits; reaching the next
        // line means it was accepted.
        LoadComPortSettings(port);
        ADD_FAILURE() << "1.5 stop bits were taken";
    } catch (const EComPortError &error) {
        EXPECT_TRUE(error.text().contains("1,5 Stoppbits")) << error.text().toStdString();
    }
    // 38400 was taken and applied before the refusal. Stop bits keep the first load's two, and
    // data bits keep seven because loading stopped at the refused key.
    EXPECT_EQ(port.settings().BaudRate, TBaudRate::br38400);
    EXPECT_EQ(port.settings().StopBits, TStopBits::sbTwoStopBits);
    EXPECT_EQ(port.settings().DataBits, TDataBits::dbSeven)
        << "the keys after the refused one were not loaded";
    const termios after = pty.attributes();
    EXPECT_EQ(cfgetospeed(&after), speed_t(B38400));
}

// The question dialog's reader loads its settings from section "BCReader" when it is switched on and
// reads a barcode line through them.
TEST_F(ComPortSettings, TheDialogsReaderReadsABarcodeWithItsStoredSettings)
{
    TPty pty;
    ASSERT_FALSE(pty.Name.isEmpty());
    // Only rate and parity are stored; the other basic keys are missing and get added on load.
    WriteFile(IniFileName, "[BCReader]\r\nBaudRate=4800\r\nParity=Odd\r\n");
    TFoEingabe dialog;
    dialog.StrEdit->show();
    dialog.ReaderPort = pty.Name;
    termios seen{};
    bool open = false;
    // The chooser returns an empty name, so no button is pressed. The second function runs once,
    // when the dialog is first seen as the active modal widget.
    TDialogAnswerer answerer([](const TSeenDialog &, int) { return QString(); },
                             [&](int) {
                                 // The reader opens at the dialog's first paint, which may come after it
                                 // is shown; a line sent before would be cooked by the terminal (CR to
                                 // LF) and never end a barcode.
                                 open = WaitUntil([&] { return dialog.BCReader->isOpen(); }, 5000);
                                 // The attributes are captured while the reader is open, before
                                 // the barcode line is written.
                                 seen = pty.attributes();
                                 EXPECT_EQ(::write(pty.Master, "0815-A\r\n", 8), 8);
                             });
    // The answerer leaves the dialog alone: the reader's line ends it.
    const int result = dialog.exec();
    // Checked after exec, because the wait happens inside the answerer's function.
    ASSERT_TRUE(open);
    EXPECT_EQ(result, QDialog::Accepted);
    // The CR LF ends the barcode and is not part of the edit's text.
    EXPECT_EQ(dialog.StrEdit->text(), "0815-A");
    EXPECT_EQ(cfgetospeed(&seen), speed_t(B4800));
    EXPECT_EQ(dialog.BCReader->parity(), QSerialPort::OddParity);
    EXPECT_EQ(dialog.readerPort().settings().Parity, TParityBits::prOdd);
    // The two stored keys keep their place, and the missing basic keys are appended after them
    // with their defaults.
    EXPECT_EQ(section(QStringLiteral("BCREADER")),
              QStringList({"BaudRate=4800", "Parity=Odd", "Port=COM1", "StopBits=1", "DataBits=8",
                           "FlowControl=None"}));
}
