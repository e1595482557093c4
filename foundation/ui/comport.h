#pragma once

// A serial port with the settings of the port component, applied to a QSerialPort for what it can set.
// The rest (event character, null discarding, parity replacement, buffer sizes, timeouts and the finer
// handshake switches) is kept, stored and loaded as it is, and logged as not applied.

#include "comportsettings.h"

#include <QStringList>

class QSerialPort;

class TSerialComPort final : public TComPort
{
public:
    // The serial port belongs to the caller and must outlive this object.
    TSerialComPort(const QString &name, QSerialPort *serial);

    QSerialPort *serial() const { return m_serial; }
    // Opens the port (name from the settings unless given) with every setting applied and the DTR and RTS
    // lines as the settings want them; false with the port's error text when it cannot be opened.
    bool open(const QString &portName = QString());
    QString errorText() const { return m_error; }
    // The settings of the selected groups that the port takes but cannot apply here, as "key=value".
    QStringList notApplied() const;
    // Writes notApplied() to the log, one line.
    void logNotApplied() const;

protected:
    void applySettings(const TComPortSettings &next) override;

private:
    void applyChanged(const TComPortSettings &next, bool all);
    void applyLines(const TComPortSettings &s);
    QSerialPort *m_serial;
    QString m_error;
};
