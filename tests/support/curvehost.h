#pragma once

// Shared by the curve-capture tests and benchmark, which run on the program-test environment: a host window
// that places the capture's pages and channel panel in tabs and gives it a real stand connection.

#include "curvecapture.h"
#include "curvestore.h"
#include "databaserecorder.h"
#include "findwidget.h"
#include "orderrecords.h"
#include "programtestenv.h"
#include "standconnection.h"
#include "standhooks.h"

#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The client window as far as the curve capture needs it: tabs with the two curve pages, the channel
// panel, the stand connection with the real recorder, and the hooks forwarded to the capture; the run
// sheet's displays it has not show nothing, as with the silent hooks.
class TCurveHost : public QWidget, public TSilentHooks
{
public:
    TCurveHost()
    {
        setObjectName(QStringLiteral("CurveHost"));
        Connection = std::make_unique<TStandConnection>(*this, Recorder);
        Curves = new TCurveCapture(*Connection, this);
        Curves->ShowErrorPanel = [this](const QString &text) { ErrorPanel << text; };
        auto *row = new QHBoxLayout(this);
        Tabs = new QTabWidget(this);
        RunSheet = new QWidget;
        Tabs->addTab(RunSheet, QStringLiteral("ZARV - Modus (F1)"));
        Tabs->addTab(Curves->TAB_TK, QStringLiteral("Temperatur - Kennlinie (F2)"));
        Tabs->addTab(Curves->TAB_VK, QStringLiteral("Übertragungs - Kennlinie (F3)"));
        LogSheet = new QWidget;
        Tabs->addTab(LogSheet, QStringLiteral("Logging (F4)"));
        row->addWidget(Tabs, 1);
        row->addWidget(Curves->DUT_Panel);
        QObject::connect(Tabs, &QTabWidget::currentChanged, this, [this](int index) {
            QWidget *page = Tabs->widget(index);
            if (page == Curves->TAB_TK)
                Curves->TAB_TKShow();
            else if (page == Curves->TAB_VK)
                Curves->TAB_VKShow();
            else if (page == RunSheet)
                Curves->TAB_ZARVShow(page);
            else
                Curves->Tab_LoggingShow(page);
        });
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(13);
        setFont(f);
        resize(1120, 768);
        Curves->SetupCharts();
        Curves->ReadSettings();
    }
    ~TCurveHost() override
    {
        Curves->FormClose();
        Connection.reset();
    }

    // Where the order's key comes from the stand: the window loads the order from the database.
    void ShowOrder(bool force) override
    {
        if (!force && CurrentOrder.AUFTRAGKEY != Connection->StandOrderKey && Connection->StandOrderKey > 0 &&
            DMZARV) {
            TVersuchskopf o;
            if (DMZARV->LoadOrderByKey(Connection->StandOrderKey, o)) {
                CurrentOrder = o;
                CurrentOrderNumber = o.VERSUCHSNR.trimmed();
            }
        }
    }
    void ClearOrderDisplay() override
    {
        CurrentOrder.AUFTRAGKEY = 0;
        CurrentOrder.VERSUCHSNR.clear();
        Connection->StandOrderKey = 0;
    }
    void DrawTempSeries(int kind) override { Curves->DrawTempSeries(kind); }
    void DrawTransferSeries() override { Curves->DrawTransferSeries(); }
    void RefreshTempChart() override { Curves->RefreshTempChart(); }
    void RefreshTransferChart() override { Curves->RefreshTransferChart(); }
    int TempCurveIndex() override { return Curves->TempCurveIndex(); }
    int TransferCurveIndex() override { return Curves->TransferCurveIndex(); }
    bool CompleteTempCurveChecks() override { return Curves->CompleteTempCurveChecks(); }

    // A widget of the capture by its name, once the host has placed the pages and the channel panel.
    template <typename T> T *find(const char *name) const
    {
        return zarvtest::FindWidget<T>(this, QString::fromLatin1(name));
    }

    // The operator clicks a button of the capture: the host on the screen, the button's page open (the
    // temperature page for the channel panel's buttons).
    void click(const char *name)
    {
        QPushButton *button = find<QPushButton>(name);
        if (!isVisible()) {
            show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        }
        if (Curves->TAB_VK->isAncestorOf(button))
            Tabs->setCurrentWidget(Curves->TAB_VK);
        else if (Curves->TAB_TK->isAncestorOf(button) || !button->isVisible())
            Tabs->setCurrentWidget(Curves->TAB_TK);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TDatabaseRecorder Recorder;
    std::unique_ptr<TStandConnection> Connection;
    TCurveCapture *Curves = nullptr;
    QTabWidget *Tabs = nullptr;
    QWidget *RunSheet = nullptr;
    QWidget *LogSheet = nullptr;
    QStringList ErrorPanel;
};

// An order that uses every channel; type 2 (IGBT).
inline TVersuchskopf FullOrder(qint32 key, const QString &number, int type = 2)
{
    TVersuchskopf o;
    o.AUFTRAGKEY = key;
    o.VERSUCHSNR = number;
    o.BAUTEILTYP = type;
    o.T_SOLL = 150;
    o.T_MAX = 160;
    o.U_SOLL = 20;
    o.I_MAX_POS = 100;
    o.I_MAX_NEG = 100;
    o.SPEICHERFREQ = 60;
    o.DAUER_POS = 1;
    o.DAUER_NEG = 1;
    o.RESTZEIT_POS = 1;
    o.RESTZEIT_NEG = 1;
    for (int i = 1; i <= ChannelCount; ++i) {
        o.ChannelUsedFlags[size_t(i)] = true;
        o.BT[size_t(i)] = QStringLiteral("DUT%1").arg(i);
    }
    return o;
}

inline void MakeCurrent(const TVersuchskopf &order)
{
    CurrentOrder = order;
    CurrentOrderNumber = order.VERSUCHSNR.trimmed();
}

// Writes a curve file as the client writes it (";" and decimal comma by default).
inline void WriteCurveFile(const QString &number, int kind, int index, const QByteArray &content)
{
    QFile f(CurveFileName(number, kind, index));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
    f.write(content);
}

// Points of a series as "x/y" texts, for comparisons.
inline QStringList SeriesPoints(const ChartSeries *s)
{
    QStringList out;
    for (int i = 0; i < s->count(); ++i)
        out << QString::number(s->xValue(i), 'f', 3) + QLatin1Char('/') +
                   QString::number(s->yValue(i), 'f', 3);
    return out;
}
