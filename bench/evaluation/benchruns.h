#pragma once

// What the evaluation benchmarks share: the runs they fill, made by the engine in one statement each (a
// million records take minutes, not the hours a client would need), and the count of the charts' paints.

#include "chartview.h"
#include "orderrecords.h"

#include <QEvent>
#include <QObject>

#include <array>

#include <QString>

// One order and its records, made by the engine in one statement: leakage currents of a few nA,
// voltages and a temperature that move, so the charts draw lines and not a flat band.
inline QString fillScript(const QString &number, int records)
{
    QString currents, values;
    for (int i = 1; i <= ChannelCount; ++i) {
        currents += QStringLiteral(", I%1").arg(i, 2, 10, QLatin1Char('0'));
        values += QStringLiteral(", 0.004 + mod(:i + %1, 17) * 0.0005").arg(i * 3);
    }
    return QStringLiteral(
               "set term ^;\n"
               "execute block as declare k integer; declare i integer = 1; begin\n"
               "  insert into AUFTRAEGE (VERSUCHSNR, TEILENR, BAUTEILTYP, STATUS, BEDIENER, SPEICHERFREQ,\n"
               "    DAUER_POS, DAUER_NEG, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV, T_SOLL, T_MAX, U_SOLL,\n"
               "    I_MAX_POS, I_MAX_NEG, BT01, BT02, BT03)\n"
               "  values ('%1', 'T-1', 2, 'Versuch beendet', 'Bench', 5, 1000, 1000, %2, 1, 150, 160, 600,\n"
               "    100, 100, 'DUT-A', 'DUT-B', 'DUT-C') returning AUFTRAGKEY into :k;\n"
               "  while (i <= %2) do begin\n"
               "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, STATUS, TEMP,\n"
               "      U1, U2%3)\n"
               "    values (:k, :i, dateadd(:i * 5 minute to timestamp '2026-01-01 00:00:00'), :i / 12.0,\n"
               "      'Speicherzyklus', '2', 140 + mod(:i, 200) * 0.05, 600 + mod(:i, 9), -600 + mod(:i, "
               "7)%4);\n"
               "    i = i + 1;\n"
               "  end\n"
               "end^\n"
               "set term ;^\ncommit;\n")
        .arg(number)
        .arg(records)
        .arg(currents, values);
}

// Counts the paint events of the three stacked charts' drawing surfaces.
class TPaintCounter : public QObject
{
public:
    explicit TPaintCounter(const std::array<ChartView *, 3> &charts) : m_charts(charts)
    {
        for (ChartView *c : m_charts)
            c->canvas()->installEventFilter(this);
    }
    void reset() { m_painted.fill(0); }
    bool allPainted() const
    {
        for (size_t j = 0; j < 3; ++j)
            if (m_charts[j]->isVisible() && m_painted[j] == 0)
                return false;
        return true;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (size_t j = 0; j < 3; ++j)
                if (watched == m_charts[j]->canvas())
                    ++m_painted[j];
        return false;
    }

private:
    std::array<ChartView *, 3> m_charts;
    std::array<int, 3> m_painted{};
};
