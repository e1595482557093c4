// The sections "Chartsettings" and "Kurven" read into the stacked charts and written back: defaults and
// their write-back, spellings, values a person or another program left unreadable, and a file that keeps
// its values and layout through a load and a save.

#include "stackedcharts.h"

#include "chartcolor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A file as a save leaves it, with a section before and one after ours.
QByteArray canonicalFile()
{
    // Each of the six axes gets nine keys, Axis_01 to Axis_06, in the order a save writes them;
    // entry i belongs to SettingsAxes[i], so entries 0 and 1 are the U chart's two custom axes, 2
    // and 3 the temperature chart's, 4 and 5 the current chart's.
    QByteArray axes;
    struct Axis
    {
        // Numbers use a decimal comma with the decimals a save writes; colours are either a name
        // such as clNavy or a $ followed by eight hex digits.
        const char *low, *high, *ticks, *form, *title, *color, *start, *end;
    };
    const Axis values[6] = {
        {"-12,50", "650,00", "50,00", "#,##0.00", "V", "clNavy", "0,00", "100,00"},
        {"0,00", "10,00", "0,00", "", "", "clBlack", "0,00", "100,00"},
        {"20,00", "150,00", "25,00", "0.0", "°C", "clMaroon", "10,00", "90,00"},
        {"0,00", "10,00", "0,00", "", "", "clBlack", "0,00", "100,00"},
        {"-20000,00", "500000,00", "50000,00", "0", "µA", "$00804020", "50,00", "100,00"},
        {"0,25", "0,75", "0,04", "0", "", "clBlack", "0,00", "100,00"},
    };
    for (int i = 0; i < 6; ++i) {
        const Axis &a = values[i];
        // Pads the one-based number to two digits, so i = 0 gives "01" and i = 5 gives "06".
        const QByteArray nn = QByteArray::number(i + 1).rightJustified(2, '0');
        axes += "Axis_" + nn + "low=" + a.low + "\r\n";
        axes += "Axis_" + nn + "high=" + a.high + "\r\n";
        axes += "Axis_" + nn + "ticks=" + a.ticks + "\r\n";
        axes += "Axis_" + nn + "auto=false\r\n";
        axes += "Axis_" + nn + "Form=" + a.form + "\r\n";
        // The title goes into the file as Windows-1252 bytes, so "°C" and "µA" are one byte per
        // sign; it is stored without the brackets the chart shows around it.
        axes += "Axis_" + nn + "Title=" + ToCp1252(QString::fromUtf8(a.title)) + "\r\n";
        axes += "Axis_" + nn + "Color=" + a.color + "\r\n";
        axes += "Axis_" + nn + "IStart=" + a.start + "\r\n";
        axes += "Axis_" + nn + "IEnde=" + a.end + "\r\n";
    }
    // The [PATH] section before ours and the [FORMS] section after it must come back unchanged
    // through a save; every line ends in CRLF and a blank line closes each section.
    return "[PATH]\r\nDatapath=/daten\r\n\r\n"
           "[Chartsettings]\r\nStufenAnzeige=false\r\nStufenInvertiert=true\r\nZeitspempel=true\r\n"
           "Charttitel_1=Spannung\r\nCharttitel_2=Temp\r\nCharttitel_3=" +
           ToCp1252(QStringLiteral("Ströme")) +
           "\r\n"
           "Farbe_Chart=clWhite\r\nFarbe_I=clRed\r\nFarbe_U=$00804020\r\nFarbe_T=clGreen\r\n" +
           axes +
           "Rand=5,3,10,2\r\n\r\n"
           "[Kurven]\r\nAktiv_U1,2=true\r\nAktiv_Temp=false\r\nAktiv_I1-18=true\r\n\r\n"
           "[FORMS]\r\nZARVAUSWERTUNG.bounds=0,0,800,600\r\n\r\n";
}

// Searching for CRLF + key + "=" matches the key only at the start of a line, so a key that ends
// another key's name is not hit; the key is then taken to be present in the file.
QByteArray withLine(QByteArray file, const QByteArray &key, const QByteArray &text)
{
    const qsizetype at = file.indexOf("\r\n" + key + "=");
    EXPECT_GE(at, 0) << key.constData();
    // Skips the CRLF, the key and the "=": a key "Rand" found at 100 gives start 107; the text up
    // to the next CRLF is replaced.
    const qsizetype start = at + 2 + key.size() + 1;
    const qsizetype end = file.indexOf("\r\n", start);
    return file.replace(start, end - start, text);
}

// TSettingsFile gives each test an empty folder of its own and the store's globals reset, so no
// test sees another's file.
class ChartSettingsFile : public ::testing::Test
{
protected:
    TSettingsFile Ini;
};

TEST_F(ChartSettingsFile, FirstStartWritesEveryKeyWithItsDefault)
{
    TStackedCharts form;
    // Taken before the load, to show that a load without stored values leaves the axis range as it
    // was.
    const ChartAxisSettings before = form.Host.SettingsAxes[0]->settings();
    LoadChartSettings(form.Settings, form.Host);
    // Closes the store so that what the load wrote is in the file for Ini.value, which reads the
    // file through a copy of its own.
    IniClose();

    EXPECT_TRUE(form.Settings.StufenAnzeige);
    EXPECT_TRUE(form.Settings.StufenInvertiert);
    EXPECT_FALSE(form.Settings.Zeitspempel);
    EXPECT_EQ(form.Settings.FarbeChart, 0);
    // Colour values keep red in the low byte: clRed is 0x0000FF here, and $00804020 gives red
    // 0x20, green 0x40, blue 0x80 further down.
    EXPECT_EQ(form.Settings.FarbeI, 0x0000FF);
    EXPECT_EQ(form.Settings.FarbeU, 0xFF0000);
    EXPECT_EQ(form.Settings.FarbeT, 0);
    EXPECT_EQ(form.Settings.ChartMargins, QMargins());
    for (ChartView *chart : form.Charts)
        EXPECT_EQ(chart->panelColor(), QColor(Qt::black));
    EXPECT_EQ(ReadKurvenSelection(&form.Kurven), (std::array<bool, 3>{true, true, true}));

    // the axes keep what they had, fixed at that range
    const ChartAxis *u = form.Host.SettingsAxes[0];
    EXPECT_EQ(u->minimum(), before.Minimum);
    EXPECT_EQ(u->maximum(), before.Maximum);
    EXPECT_FALSE(u->automatic());
    EXPECT_EQ(u->title(), QStringLiteral("[V]"));
    // An empty stored title still shows as "[]", because the axis shows its title inside brackets.
    EXPECT_EQ(form.Host.SettingsAxes[1]->title(), QStringLiteral("[]"));

    // The lookups match section and key whatever their case, as CHARTSETTINGS against
    // [Chartsettings] and axis_01low against Axis_01low show; the first start writes its numbers
    // without decimals ("10"), a later save writes two ("10,00").
    const char *expected[][2] = {
        {"StufenAnzeige", "true"},   {"StufenInvertiert", "true"}, {"Zeitspempel", "false"},
        {"Charttitel_1", "U"},       {"Charttitel_3", "I1-18"},    {"Farbe_Chart", "clBlack"},
        {"Farbe_I", "clRed"},        {"Farbe_U", "clBlue"},        {"Farbe_T", "clBlack"},
        {"axis_01low", "0"},         {"axis_01high", "10"},        {"axis_01ticks", "0"},
        {"axis_01auto", "true"},     {"axis_01form", "#,##0.00"},  {"axis_01title", "V"},
        {"axis_01color", "clBlack"}, {"Axis_01IStart", "0"},       {"Axis_01IEnde", "100"},
        {"Rand", "0,0,0,0"},
    };
    for (const auto &[key, text] : expected)
        EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QString::fromLatin1(key)),
                  QString::fromLatin1(text))
            << key;
    // The hidden second axis gets no title key on the first start; the save below then writes it,
    // empty.
    EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("axis_02title")),
              QStringLiteral("<missing>"));
    EXPECT_EQ(Ini.value(QStringLiteral("KURVEN"), QStringLiteral("Aktiv_U1,2")), QStringLiteral("true"));
    EXPECT_EQ(Ini.value(QStringLiteral("KURVEN"), QStringLiteral("Aktiv_I1-18")), QStringLiteral("true"));

    // no range was stored: every axis follows the values, and the file says so from the first start on,
    // whether or not the program ends normally
    EXPECT_EQ(form.Settings.AxisFollowsValues, (std::array<bool, 6>{true, true, true, true, true, true}));
    // the save that follows keeps them following, with two decimals
    SaveChartSettings(form.Settings, form.Host);
    // The store is closed again so that Ini.value reads what the save wrote.
    IniClose();
    EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_01auto")),
              QStringLiteral("true"));
    EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_01high")),
              QStringLiteral("10,00"));
    EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_02Title")), QString());
}

// The file holds every key with a readable value, so after load and save nothing may differ, not
// one byte.
TEST_F(ChartSettingsFile, StoredFileComesBackByteForByte)
{
    Ini.write(canonicalFile());
    TStackedCharts form;
    LoadChartSettings(form.Settings, form.Host);

    EXPECT_FALSE(form.Settings.StufenAnzeige);
    EXPECT_TRUE(form.Settings.Zeitspempel);
    // The title stored as Windows-1252 bytes comes back as the Unicode text.
    EXPECT_EQ(form.Charts[2]->title(), QStringLiteral("Ströme"));
    EXPECT_EQ(form.Settings.FarbeChart, 0xFFFFFF);
    EXPECT_EQ(form.Settings.FarbeU, 0x00804020);
    EXPECT_EQ(form.Settings.FarbeT, 0x008000);
    EXPECT_EQ(form.Settings.ChartMargins, QMargins(5, 3, 10, 2));
    EXPECT_EQ(ReadKurvenSelection(&form.Kurven), (std::array<bool, 3>{true, false, true}));
    // The first custom axis of chart_I, read from the Axis_05 keys.
    const ChartAxis *i = form.Host.SettingsAxes[4];
    EXPECT_EQ(i->minimum(), -20000.0);
    EXPECT_EQ(i->maximum(), 500000.0);
    EXPECT_EQ(i->increment(), 50000.0);
    EXPECT_EQ(i->labelFormat(), QStringLiteral("0"));
    EXPECT_EQ(i->title(), QStringLiteral("[µA]"));
    EXPECT_EQ(i->titleColor(), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(i->labelColor(), QColor(0x20, 0x40, 0x80)); // lines and labels take the title's colour
    EXPECT_EQ(i->gridColor(), QColor(0x20, 0x40, 0x80));
    EXPECT_TRUE(i->gridDotted());
    EXPECT_EQ(i->startPosition(), 50.0);
    // IStart and IEnde are read as the axis band in percent of the chart's height: 10 and 90 here.
    EXPECT_EQ(form.Host.SettingsAxes[2]->startPosition(), 10.0);
    EXPECT_EQ(form.Host.SettingsAxes[2]->endPosition(), 90.0);
    EXPECT_EQ(form.Host.SettingsAxes[5]->minimum(), 0.25);

    SaveChartSettings(form.Settings, form.Host);
    IniClose();
    // fromLatin1 maps each byte to one character, so the Windows-1252 bytes are compared one for
    // one and a difference prints readably.
    EXPECT_EQ(QString::fromLatin1(Ini.read()), QString::fromLatin1(canonicalFile()));
}

// One key of the canonical file replaced: Stored is the text written in, Saved what the key must
// hold after load and save, Check what the charts and settings must show after the load.
struct KeyCase
{
    const char *Name;
    const char *Key;
    const char *Stored;
    const char *Saved; // the key's text after load and save
    std::function<void(const TStackedCharts &)> Check;
};

// One key changed in the stored file: what the charts get, and what the file holds after the save.
TEST_F(ChartSettingsFile, EachKeyReadTolerantlyOrGivesItsDefault)
{
    // Unreadable numbers fall back to the first-start defaults (low 0, high 10, ticks 0, start 0,
    // end 100): "1.234,5" with both separators gives 10,00, not 1234,5; StufenAnzeige and
    // StufenInvertiert keep their text through the save even when it is unreadable, while
    // Zeitspempel and the Aktiv_ keys are rewritten with the value in use.
    const KeyCase cases[] = {
        {"point decimals", "Axis_01low", "-12.5", "-12,50",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->minimum(), -12.5); }},
        {"no decimals", "Axis_03high", "150", "150,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[2]->maximum(), 150.0); }},
        {"junk number", "Axis_01low", "abc", "0,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->minimum(), 0.0); }},
        {"two separators", "Axis_01high", "1.234,5", "10,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->maximum(), 10.0); }},
        {"infinite", "Axis_01high", "Inf", "10,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->maximum(), 10.0); }},
        {"negative step", "Axis_01ticks", "-5", "0,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->increment(), 0.0); }},
        {"start beyond the chart", "Axis_03IStart", "150", "0,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[2]->startPosition(), 0.0); }},
        {"end below zero", "Axis_03IEnde", "-1", "100,00",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[2]->endPosition(), 100.0); }},
        {"title in brackets", "Axis_01Title", "[V]", "V",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->title(), QStringLiteral("[V]")); }},
        {"empty title", "Axis_01Title", "", "",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->title(), QStringLiteral("[]")); }},
        {"colour as decimal", "Farbe_I", "255", "clRed",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Settings.FarbeI, 0x0000FF); }},
        {"colour unknown", "Farbe_U", "lila", "clBlue",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Settings.FarbeU, 0xFF0000); }},
        {"colour no chart can paint", "Farbe_T", "$7F000000", "clBlack",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Settings.FarbeT, 0); }},
        {"axis colour too large", "Axis_01Color", "99999999999", "clBlack",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[0]->titleColor(), QColor(Qt::black)); }},
        // fixed at the stored range until a run is shown, and stored as following the values again
        {"stored automatic", "Axis_01auto", "true", "true",
         [](const TStackedCharts &f) {
             // A stored true does not make the axis automatic at once: it stays fixed at the
             // stored high of 650, and only the follow flag of axis 0 is set.
             EXPECT_FALSE(f.Host.SettingsAxes[0]->automatic());
             EXPECT_EQ(f.Host.SettingsAxes[0]->maximum(), 650.0);
             EXPECT_TRUE(f.Settings.AxisFollowsValues[0]);
             EXPECT_FALSE(f.Settings.AxisFollowsValues[1]);
         }},
        {"three decimals", "Axis_05high", "0,009", "0,009",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Host.SettingsAxes[4]->maximum(), 0.009); }},
        {"boolean junk keeps the default", "StufenInvertiert", "vielleicht", "vielleicht",
         [](const TStackedCharts &f) { EXPECT_TRUE(f.Settings.StufenInvertiert); }},
        {"German boolean", "StufenAnzeige", "ja", "ja",
         [](const TStackedCharts &f) { EXPECT_TRUE(f.Settings.StufenAnzeige); }},
        {"time mode junk", "Zeitspempel", "?", "false",
         [](const TStackedCharts &f) { EXPECT_FALSE(f.Settings.Zeitspempel); }},
        {"curve group junk", "Aktiv_Temp", "vielleicht", "true",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Kurven.item(1)->checkState(), Qt::Checked); }},
        {"margins partly junk and too wide", "Rand", "5,abc,300,7", "5,0,0,7",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Settings.ChartMargins, QMargins(5, 0, 0, 7)); }},
        {"margins short", "Rand", "10,20", "10,20,0,0",
         [](const TStackedCharts &f) { EXPECT_EQ(f.Settings.ChartMargins, QMargins(10, 20, 0, 0)); }},
    };
    // Each case starts from a fresh canonical file; the form lives in its own block so the charts
    // are gone before the file is read, and the whole file must equal the canonical one with only
    // that key's text changed.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Ini.write(withLine(canonicalFile(), c.Key, c.Stored));
        {
            TStackedCharts form;
            LoadChartSettings(form.Settings, form.Host);
            c.Check(form);
            SaveChartSettings(form.Settings, form.Host);
            IniClose();
        }
        EXPECT_EQ(QString::fromLatin1(Ini.read()),
                  QString::fromLatin1(withLine(canonicalFile(), c.Key, c.Saved)));
    }
}

TEST_F(ChartSettingsFile, EveryKeyJunkAtOnceGivesTheDefaults)
{
    // The file holds only our two sections, every value the same unreadable text; Form and Title
    // keys are left out.
    QByteArray file = "[Chartsettings]\r\n";
    const char *keys[] = {"StufenAnzeige", "StufenInvertiert", "Zeitspempel", "Farbe_Chart",
                          "Farbe_I",       "Farbe_U",          "Farbe_T",     "Rand"};
    for (const char *key : keys)
        file += QByteArray(key) + "=#?x\r\n";
    for (int nn = 1; nn <= 6; ++nn)
        for (const char *p : {"low", "high", "ticks", "auto", "color", "IStart", "IEnde"})
            file += "Axis_0" + QByteArray::number(nn) + p + "=#?x\r\n";
    // An empty Aktiv_Temp must count as unreadable, like "#?x", and leave the group checked.
    file += "[Kurven]\r\nAktiv_U1,2=#?x\r\nAktiv_Temp=\r\nAktiv_I1-18=#?x\r\n";
    Ini.write(file);

    TStackedCharts form;
    // A range and start set before the load show that unreadable axis keys leave the axis with
    // what it had: -5 to 80, starting at 20.
    form.Host.SettingsAxes[2]->setMinMax(-5, 80);
    form.Host.SettingsAxes[2]->setStartPosition(20);
    LoadChartSettings(form.Settings, form.Host);
    EXPECT_TRUE(form.Settings.StufenAnzeige);
    EXPECT_TRUE(form.Settings.StufenInvertiert);
    EXPECT_FALSE(form.Settings.Zeitspempel);
    EXPECT_EQ(form.Settings.FarbeI, 0x0000FF);
    EXPECT_EQ(form.Settings.FarbeU, 0xFF0000);
    EXPECT_EQ(form.Settings.ChartMargins, QMargins());
    EXPECT_EQ(ReadKurvenSelection(&form.Kurven), (std::array<bool, 3>{true, true, true}));
    const ChartAxis *t = form.Host.SettingsAxes[2];
    EXPECT_EQ(t->minimum(), -5.0);
    EXPECT_EQ(t->maximum(), 80.0);
    EXPECT_EQ(t->startPosition(), 20.0);
    EXPECT_EQ(t->endPosition(), 100.0);
    EXPECT_EQ(t->increment(), 0.0);
    EXPECT_FALSE(t->automatic());
}

// What one program start saves, the next one reads back unchanged: small current ranges keep their
// decimals, numbers that two decimals hold keep their two.
TEST_F(ChartSettingsFile, AxisNumbersSurviveARestartWithTheDecimalsTheyNeed)
{
    struct Case
    {
        const char *Name;
        double Low, High, Ticks;
        const char *LowText, *HighText, *TicksText;
    };
    // 0.1 + 0.2 is 0.30000000000000004 and is saved as "0,30", which reads back within 0.3e-14;
    // 1/3 needs fifteen decimals, "0,333333333333333", to come within 0.33e-14 of it.
    const Case cases[] = {
        {"nA on the µA axis", 0.001, 0.009, 0.002, "0,001", "0,009", "0,002"},
        {"two decimals suffice", -12.5, 650, 50, "-12,50", "650,00", "50,00"},
        {"a slider's share of the range", 0.000125, 224.752, 0.0000375, "0,000125", "224,752", "0,0000375"},
        {"a sum no decimal text holds", 0.1 + 0.2, 1.0 / 3.0, 0, "0,30", "0,333333333333333", "0,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // An empty file each time, so the first program start writes its defaults before the axis
        // is changed.
        Ini.write(QByteArray());
        {
            TStackedCharts first;
            LoadChartSettings(first.Settings, first.Host);
            ChartAxis *axis = first.Host.SettingsAxes[4];
            axis->setMinMax(c.Low, c.High);
            axis->setIncrement(c.Ticks);
            SaveChartSettings(first.Settings, first.Host);
            IniClose();
        }
        EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_05low")),
                  QString::fromUtf8(c.LowText));
        EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_05high")),
                  QString::fromUtf8(c.HighText));
        EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_05ticks")),
                  QString::fromUtf8(c.TicksText));
        EXPECT_EQ(Ini.value(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Axis_05IEnde")),
                  QStringLiteral("100,00"));

        // Drops the store's copy of the file, as write() does, so the second start reads what is
        // on disk.
        ProgramIni.reset();
        TStackedCharts second;
        LoadChartSettings(second.Settings, second.Host);
        const ChartAxis *axis = second.Host.SettingsAxes[4];
        // Allowed error is 1e-14 of the value; for a zero value, as the last case's ticks, it must
        // come back exactly.
        EXPECT_NEAR(axis->minimum(), c.Low, std::abs(c.Low) * 1e-14);
        EXPECT_NEAR(axis->maximum(), c.High, std::abs(c.High) * 1e-14);
        EXPECT_NEAR(axis->increment(), c.Ticks, std::abs(c.Ticks) * 1e-14);
        IniClose();
    }
}

// A start at or past the end leaves the axis no room: the axis keeps the band it had.
TEST_F(ChartSettingsFile, AxisBandWithoutRoomIsNotTaken)
{
    // The canonical Axis_03IEnde is 90,00, so a start of 90 leaves no band and 95 a negative one;
    // the axis keeps the 0 to 100 it had when created.
    for (const char *start : {"90,00", "95,00"}) {
        SCOPED_TRACE(start);
        Ini.write(withLine(canonicalFile(), "Axis_03IStart", start));
        TStackedCharts form;
        LoadChartSettings(form.Settings, form.Host);
        EXPECT_EQ(form.Host.SettingsAxes[2]->startPosition(), 0.0);
        EXPECT_EQ(form.Host.SettingsAxes[2]->endPosition(), 100.0);
        // Closed at the end of each pass, so the next write starts without an open store.
        IniClose();
    }
}

TEST_F(ChartSettingsFile, CurveGroupKeysUseTheTrimmedCaption)
{
    Ini.write("[Kurven]\r\nAktiv_Temp=false\r\n");
    TStackedCharts form;
    // The caption gets spaces on both sides before the load; the load must still find the key
    // Aktiv_Temp, and the save must write under the same key.
    form.Kurven.item(1)->setText(QStringLiteral("  Temp "));
    LoadChartSettings(form.Settings, form.Host);
    EXPECT_EQ(form.Kurven.item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(ReadKurvenSelection(&form.Kurven), (std::array<bool, 3>{true, false, true}));
    form.Kurven.item(1)->setCheckState(Qt::Checked);
    SaveChartSettings(form.Settings, form.Host);
    IniClose();
    EXPECT_EQ(Ini.value(QStringLiteral("Kurven"), QStringLiteral("Aktiv_Temp")), QStringLiteral("true"));
}

} // namespace
