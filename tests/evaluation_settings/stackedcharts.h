#pragma once

// The three stacked time charts as the evaluation window builds them (titles, two custom axes each,
// formats, series on custom axis 0, the curve-group list), with a run's values in them, and a settings
// file of its own in a temporary folder. The window itself is not needed to load, save or edit them.

#include "chartaxis.h"
#include "chartsettings.h"
#include "chartview.h"
#include "screenshot.h"
#include "startupfixture.h"
#include "testapp.h"
#include "testprint.h"
#include "testwait.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <ostream>

class TStackedCharts : private TTestAppInit
{
public:
    TStackedCharts()
    {
        Window.setObjectName(QStringLiteral("FOZARVAuswertung"));
        Window.resize(1000, 720);
        auto *layout = new QVBoxLayout(&Window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const char *names[3] = {"Chart_U", "Chart_T", "chart_I"};
        const char *titles[3] = {"U", "Temp", "I1-18"};
        const char *axisTitles[3] = {"[V]", "[°C]", "[µA]"};
        const char *formats[3] = {"#,##0.00", "", "#,##0.00"};
        const char *bottomFormats[3] = {"0.00", "###0.00", "###0.00"};
        for (int k = 0; k < 3; ++k) {
            auto *chart = new ChartView(&Window);
            chart->setObjectName(QString::fromLatin1(names[k]));
            chart->setTitle(QString::fromUtf8(titles[k]));
            chart->setTitleVisible(true);
            chart->setPanelColor(Qt::white);
            ChartAxis *first = chart->addCustomAxis();
            ChartAxis *second = chart->addCustomAxis();
            first->setTitle(QString::fromUtf8(axisTitles[k]));
            first->setLabelFormat(QString::fromLatin1(formats[k]));
            second->setVisible(false);
            chart->leftAxis()->setVisible(false);
            chart->bottomAxis()->setTitle(QStringLiteral("h"));
            chart->bottomAxis()->setLabelFormat(QString::fromLatin1(bottomFormats[k]));
            chart->bottomAxis()->setDateTimeFormat(QStringLiteral("dd.mm hh:mm"));
            chart->bottomAxis()->setLabelsAngle(90);
            Charts[k] = chart;
            Host.StackedCharts[k] = chart;
            Host.SettingsAxes[2 * k] = first;
            Host.SettingsAxes[2 * k + 1] = second;
            layout->addWidget(chart);
        }
        Kurven.setObjectName(QStringLiteral("ZARV_Kurven"));
        for (const char *caption : {"U1,2", "Temp", "I1-18"}) {
            auto *item = new QListWidgetItem(QString::fromLatin1(caption), &Kurven);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        Host.ZARV_Kurven = &Kurven;
    }

    // A run of n records over hours: two voltages, a temperature ramp and 18 currents.
    void fillRun(int n = 240)
    {
        QVector<double> hours(n), u1(n), u2(n), temp(n);
        QVector<QVector<double>> currents(18, QVector<double>(n));
        for (int i = 0; i < n; ++i) {
            hours[i] = i * 5.0 / 60.0;
            u1[i] = 600.0 + 5 * std::sin(i / 9.0);
            u2[i] = 598.0 + 4 * std::cos(i / 11.0);
            temp[i] = std::min(125.0, 25.0 + i * 1.5);
            for (int c = 0; c < 18; ++c)
                currents[c][i] = 2.0 + c * 0.8 + 0.3 * std::sin((i + 7 * c) / 15.0);
        }
        auto add = [](ChartView *chart, const QVector<double> &x, const QVector<double> &y, QColor colour) {
            ChartSeries *s = chart->addSeries(ChartSeriesKind::FastLine);
            s->setVerticalAxis(chart->customAxis(0));
            s->setStairs(true);
            s->setColor(colour);
            s->assignValues(y, x, int(x.size()), false);
        };
        add(Charts[0], hours, u1, Qt::blue);
        add(Charts[0], hours, u2, Qt::blue);
        add(Charts[1], hours, temp, Qt::black);
        for (int c = 0; c < 18; ++c)
            add(Charts[2], hours, currents[c], Qt::red);
        for (ChartView *chart : Charts)
            chart->bottomAxis()->setAutomatic(true);
    }

    QWidget Window;
    ChartView *Charts[3] = {};
    QListWidget Kurven;
    TChartSettingsHost Host;
    TChartSettings Settings;
};

// A settings file in a folder of its own, with the store's globals as a fresh program has them.
class TSettingsFile
{
public:
    TSettingsFile()
    {
        TStartupFixture::resetGlobals();
        SetMessageBoxHandler(&Boxes);
        SettingsStoreInit();
        IniFileName = Dir.path() + QStringLiteral("/QUENDRIX.INI");
    }
    ~TSettingsFile()
    {
        IniClose();
        ProgramIni.reset();
        SetMessageBoxHandler(nullptr);
        TStartupFixture::resetGlobals();
    }
    void write(const QByteArray &content)
    {
        ProgramIni.reset();
        QFile f(IniFileName);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    QByteArray read() const
    {
        QFile f(IniFileName);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QString value(const QString &section, const QString &key) const
    {
        TIniCopy copy(IniFileName);
        copy.load();
        return copy.readString(section, key, QStringLiteral("<missing>"));
    }

    QTemporaryDir Dir;
    TRecordingBoxes Boxes;
};

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest/QTest>

// Opens the combo box's list with a click, as a person does, walks to the entry with the arrow keys and
// takes it with Return (the offscreen platform gives the open list no mouse grab, so a click into it is
// lost).
inline bool ChooseComboItem(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    if (index < 0)
        return false;
    // an editable box opens its list from the arrow at its right end
    const QPoint arrow =
        combo->isEditable() ? QPoint(combo->width() - 6, combo->height() / 2) : combo->rect().center();
    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, arrow);
    QAbstractItemView *view = combo->view();
    if (!WaitUntil([view] { return view->isVisible(); }, 2000))
        return false;
    int row = view->currentIndex().row();
    while (row != index) {
        QTest::keyClick(view, row < index ? Qt::Key_Down : Qt::Key_Up);
        const int next = view->currentIndex().row();
        if (next == row)
            return false;
        row = next;
    }
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(20);
    return !view->isVisible() && combo->currentIndex() == index;
}
