#include "chartsettings.h"

#include "chartaxis.h"
#include "chartcolor.h"
#include "chartview.h"
#include "fozarvauswertung.h"
#include "xrlib_str.h"

#include <QListWidget>

#include <cmath>

namespace {

const QString Section = QStringLiteral("Chartsettings");
const QString ColourSection = QStringLiteral("ChartSettings"); // the same section: the store upper-cases it
const QString KurvenSection = QStringLiteral("Kurven");
const QString Captions[3] = {QStringLiteral("U1,2"), QStringLiteral("Temp"), QStringLiteral("I1-18")};

// Limits of the margin editors in the chart settings dialog: left, top, right, bottom.
constexpr int MarginLimits[4] = {100, 20, 100, 20};

bool isBooleanWord(const QString &text)
{
    if (IsTrueText(text))
        return true;
    const QString t = TrimText(text);
    if (t.isEmpty())
        return false;
    QStringList words = FalseWords;
    for (const TWordPair *pair :
         {&FailPassWords, &InaktivAktivWords, &FalseTrueWords, &NeinJaWords, &AusEinWords})
        words << pair->FalseWord;
    for (const QString &w : std::as_const(words))
        if (t.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The store reads any word that is not a true word as false; a word that is neither gives the default here.
bool readBool(const QString &section, const QString &key, bool def)
{
    IniOpen();
    const QString stored =
        ProgramIni ? ProgramIni->readString(section.toUpper(), key, BoolToText(def)) : QString();
    const bool value = IniReadBool(section, key, def);
    return ProgramIni && !isBooleanWord(stored) ? def : value;
}

template <class Valid> double readFloat(const QString &key, double def, Valid valid)
{
    const double value = IniReadFloat(Section, key, def);
    return std::isfinite(value) && valid(value) ? value : def;
}

double readFloat(const QString &key, double def)
{
    return readFloat(key, def, [](double) { return true; });
}

// Colours the charts can paint: plain RGB, the system colours and the two special values.
bool isPaintableColor(TColor color)
{
    const quint32 c = quint32(color);
    if ((c & 0xFF000000u) == 0)
        return true;
    if ((c & 0xFFFFFF00u) == 0xFF000000u)
        return (c & 0xFFu) <= 30;
    return c == 0x1FFFFFFFu || c == 0x20000000u;
}

TColor readColor(const QString &section, const QString &key, TColor def)
{
    const TColor value = IniReadColor(section, key, def);
    return isPaintableColor(value) ? value : def;
}

QString withoutBrackets(QString text)
{
    qsizetype at = text.indexOf(QLatin1Char('['));
    if (at >= 0)
        text.remove(at, 1);
    at = text.indexOf(QLatin1Char(']'));
    if (at >= 0)
        text.remove(at, 1);
    return text;
}

QString axisKey(int nn, const char *property)
{
    return QStringLiteral("Axis_%1%2").arg(nn, 2, 10, QLatin1Char('0')).arg(QLatin1String(property));
}

QString readAxisKey(int nn, const char *property)
{
    return QStringLiteral("axis_%1%2").arg(nn, 2, 10, QLatin1Char('0')).arg(QLatin1String(property));
}

// A range is stored for the axis when both its ends are in the file; the keys are looked at before the
// read writes the defaults back, which a first start that is killed leaves in the file as well.
bool rangeStored(int nn)
{
    IniOpen();
    const QString section = Section.toUpper();
    return ProgramIni && ProgramIni->valueExists(section, axisKey(nn, "low")) &&
           ProgramIni->valueExists(section, axisKey(nn, "high"));
}

// Answers whether the axis follows the values: no range stored, or the range stored as automatic.
bool loadAxis(int nn, ChartAxis *axis)
{
    const bool stored = rangeStored(nn);
    const double low = readFloat(readAxisKey(nn, "low"), axis->minimum());
    const double high = readFloat(readAxisKey(nn, "high"), axis->maximum());
    axis->setMinMax(low, high);
    axis->setIncrement(
        readFloat(readAxisKey(nn, "ticks"), axis->increment(), [](double v) { return v >= 0; }));
    // the default written back at a first start says that the axis follows the values
    const bool automatic = readBool(Section, readAxisKey(nn, "auto"), stored ? axis->automatic() : true);
    axis->setAutomatic(automatic);
    axis->setLabelFormat(IniReadString(Section, readAxisKey(nn, "form"), axis->labelFormat()));
    const QString title = IniReadString(Section, readAxisKey(nn, "title"), withoutBrackets(axis->title()));
    axis->setTitle(QLatin1Char('[') + withoutBrackets(title) + QLatin1Char(']'));
    const TColor colour =
        readColor(Section, readAxisKey(nn, "color"), ChartColorToTColor(axis->titleColor()));
    axis->setTitleColor(ChartColorFromTColor(colour));
    auto percent = [](double v) { return v >= 0 && v <= 100; };
    const double start = readFloat(axisKey(nn, "IStart"), axis->startPosition(), percent);
    const double end = readFloat(axisKey(nn, "IEnde"), axis->endPosition(), percent);
    // a start at or below the end leaves the axis no room: the chart would draw it as if unplaced
    if (start < end) {
        axis->setStartPosition(start);
        axis->setEndPosition(end);
    }
    return !stored || automatic;
}

void writeNumber(const QString &key, double value)
{
    IniWriteString(Section, key, ChartSettingsNumberText(value));
}

void saveAxis(int nn, const ChartAxis *axis, bool follows)
{
    writeNumber(axisKey(nn, "low"), axis->minimum());
    writeNumber(axisKey(nn, "high"), axis->maximum());
    writeNumber(axisKey(nn, "ticks"), axis->increment());
    IniWriteBool(Section, axisKey(nn, "auto"), follows || axis->automatic());
    IniWriteString(Section, axisKey(nn, "Form"), axis->labelFormat());
    IniWriteString(Section, axisKey(nn, "Title"), withoutBrackets(axis->title()));
    IniWriteColor(Section, axisKey(nn, "Color"), ChartColorToTColor(axis->titleColor()));
    writeNumber(axisKey(nn, "IStart"), axis->startPosition());
    writeNumber(axisKey(nn, "IEnde"), axis->endPosition());
}

} // namespace

QString ChartSettingsNumberText(double value)
{
    if (!std::isfinite(value))
        return FloatToStrDec(value, 2);
    for (int decimals = 2; decimals < FloatDecMaxDecimals; ++decimals) {
        const QString text = FloatToStrDec(value, decimals);
        const double back = StrToFloatTolerant(text);
        if (back == value || std::abs(back - value) <= std::abs(value) * 1e-15)
            return text;
    }
    return FloatToStrDec(value, FloatDecMaxDecimals);
}

QString KurvenKey(const QString &caption)
{
    return QStringLiteral("Aktiv_") + TrimText(caption);
}

void LoadChartSettings(TChartSettings &f, const TChartSettingsHost &host)
{
    // the defaults written back at a first start reach the file in one write
    TIniBatch batch;
    f.StufenAnzeige = readBool(Section, QStringLiteral("StufenAnzeige"), true);
    f.StufenInvertiert = readBool(Section, QStringLiteral("StufenInvertiert"), true);
    f.Zeitspempel = readBool(Section, QStringLiteral("Zeitspempel"), f.Zeitspempel);

    for (int i = 0; i < 3; ++i)
        if (ChartView *chart = host.StackedCharts[i])
            chart->setTitle(
                IniReadString(Section, QStringLiteral("Charttitel_%1").arg(i + 1), chart->title()));

    if (host.ZARV_Kurven)
        for (int i = 0; i < host.ZARV_Kurven->count(); ++i) {
            QListWidgetItem *item = host.ZARV_Kurven->item(i);
            const bool on = readBool(KurvenSection, KurvenKey(item->text()), true);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }

    f.FarbeChart = readColor(ColourSection, QStringLiteral("Farbe_Chart"), f.FarbeChart);
    f.FarbeI = readColor(ColourSection, QStringLiteral("Farbe_I"), 0x0000FF);
    f.FarbeU = readColor(ColourSection, QStringLiteral("Farbe_U"), 0xFF0000);
    f.FarbeT = readColor(ColourSection, QStringLiteral("Farbe_T"), 0x000000);

    for (int nn = 1; nn <= 6; ++nn)
        if (ChartAxis *axis = host.SettingsAxes[nn - 1])
            f.AxisFollowsValues[size_t(nn - 1)] = loadAxis(nn, axis);

    // a margin the dialog could not show is no margin the operator chose
    const TRect stored = IniReadRect(Section, QStringLiteral("Rand"));
    const int values[4] = {stored.Left, stored.Top, stored.Right, stored.Bottom};
    int checked[4] = {};
    for (int i = 0; i < 4; ++i)
        checked[i] = values[i] >= 0 && values[i] <= MarginLimits[i] ? values[i] : 0;
    f.ChartMargins = QMargins(checked[0], checked[1], checked[2], checked[3]);

    for (int k = 0; k < 3; ++k) {
        ChartView *chart = host.StackedCharts[k];
        if (!chart)
            continue;
        for (int j = 0; j < 2; ++j)
            if (ChartAxis *own = chart->customAxis(j); own && host.SettingsAxes[2 * k + j])
                TFOZARVAuswertung::CopyAxisSettings(host.SettingsAxes[2 * k + j], own);
        chart->setPanelColor(ChartColorFromTColor(f.FarbeChart));
    }
}

void SaveChartSettings(const TChartSettings &f, const TChartSettingsHost &host)
{
    // 63 keys, one write of the file
    TIniBatch batch;
    if (host.ZARV_Kurven)
        for (int i = 0; i < host.ZARV_Kurven->count(); ++i) {
            const QListWidgetItem *item = host.ZARV_Kurven->item(i);
            IniWriteBool(KurvenSection, KurvenKey(item->text()), item->checkState() == Qt::Checked);
        }
    IniWriteColor(ColourSection, QStringLiteral("Farbe_Chart"), f.FarbeChart);
    IniWriteColor(ColourSection, QStringLiteral("Farbe_I"), f.FarbeI);
    IniWriteColor(ColourSection, QStringLiteral("Farbe_U"), f.FarbeU);
    IniWriteColor(ColourSection, QStringLiteral("Farbe_T"), f.FarbeT);
    const QMargins &m = f.ChartMargins;
    IniWriteRect(Section, QStringLiteral("Rand"), TRect{m.left(), m.top(), m.right(), m.bottom()});
    IniWriteBool(Section, QStringLiteral("Zeitspempel"), f.Zeitspempel);
    for (int nn = 1; nn <= 6; ++nn)
        if (const ChartAxis *axis = host.SettingsAxes[nn - 1])
            saveAxis(nn, axis, f.AxisFollowsValues[size_t(nn - 1)]);
}

std::array<bool, 3> ReadKurvenSelection(const QListWidget *kurven)
{
    std::array<bool, 3> visible{};
    if (!kurven)
        return visible;
    for (int i = 0; i < kurven->count(); ++i) {
        const QListWidgetItem *item = kurven->item(i);
        for (int j = 0; j < 3; ++j)
            if (TrimText(item->text()) == Captions[j])
                visible[j] = item->checkState() == Qt::Checked;
    }
    return visible;
}
