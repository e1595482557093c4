#pragma once

// The records of a short run as the raw-data tests store them: every value one that the grid and the
// exports must round the way the operator reads it (an exact half at one decimal for the temperature and
// at three for the currents), the time five minutes a record. A test sets the texts it is about.

#include "orderrecords.h"

#include <QDateTime>

// The time the run starts.
inline const QDateTime RawRunStart(QDate(2026, 3, 1), QTime(8, 0, 0));

// Record satz of the run of that order.
inline TMessdaten RawRunRecord(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = RawRunStart.addSecs(satz * 300);
    m.ZEIT_STD = satz / 12.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 125.25 + satz; // an exact half at one decimal: rounds away from zero
    m.U1 = 600 + satz / 10.0;
    m.U2 = -15.05;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz * 100 + i + 0.0625; // an exact half at three decimals
    return m;
}
