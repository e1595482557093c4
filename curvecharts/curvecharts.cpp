/*
 * Builds and feeds the two curve charts. applyStyle gives them their look, and setUpSeries creates
 * three series per channel and then loads each chart's definition file. bindSeries then finds
 * every channel's series again by title and stores it in three arrays indexed 1..ChannelCount. The
 * draw, clear and selection methods reach series only through these arrays, so a file that
 * recreates or reorders the series still draws each channel in its own curves. After clear(),
 * m_cleared stops drawing, loading and editing. The points come from the global CurveStore, which
 * loadKind fills one kind at a time.
 */
#include "curvecharts.h"

#include "chartdefinition.h"
#include "charteditordialog.h"
#include "curvestore.h"
#include "xrlib_str.h"

#include <QListWidget>
#include <QSet>

namespace {
// Strong enough on the light green, yellow and white panels; no white, yellow, lime, silver or cyan.
const std::array<QColor, ChannelCount> kChannelColours = {
    QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0xB0, 0x70, 0x00), QColor(0x00, 0x00, 0xFF),
    QColor(0x8B, 0x45, 0x13), QColor(0x80, 0x80, 0x80), QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x80, 0x80),
    QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x00), QColor(0x4B, 0x6B, 0x20), QColor(0x80, 0x00, 0x80),
    QColor(0x40, 0x40, 0x40), QColor(0x80, 0x80, 0x00), QColor(0x00, 0x70, 0xC0), QColor(0xFF, 0x60, 0x20),
    QColor(0x40, 0x00, 0x80), QColor(0x00, 0x40, 0x40)};

// The store counts points from 1, so point j goes to index j - 1, with X from B and Y from A. The
// count is clamped to 0..MaxCurvePoints, and the resize drops any leftovers of a longer curve,
// since callers reuse the same vectors from one channel to the next.
void storePoints(int channel, QVector<double> &x, QVector<double> &y)
{
    const TCurveChannel &c = CurveStore[size_t(channel)];
    const int n = qBound(0, c.count, MaxCurvePoints);
    x.resize(n);
    y.resize(n);
    for (int j = 1; j <= n; ++j) {
        x[j - 1] = c.B[size_t(j)];
        y[j - 1] = c.A[size_t(j)];
    }
}

// Guards the 1-based arrays: channel 0 and channels past ChannelCount give null instead of element
// 0 or a read past the end.
ChartSeries *at(const std::array<ChartSeries *, ChannelCount + 1> &a, int channel)
{
    return channel >= 1 && channel <= ChannelCount ? a[size_t(channel)] : nullptr;
}
} // namespace

TCurveCharts::TCurveCharts(ChartView *tempChart, ChartView *transferChart, QObject *parent)
    : QObject(parent), m_temp(tempChart), m_transfer(transferChart)
{
}

QString TCurveCharts::FallingTitle(int channel)
{
    // Example: channel 3 gives "TFalling_03". After bindSeries, these titles are the only link
    // between a channel and its series, so chart files must keep them.
    return QStringLiteral("TFalling_") + IntToStrZero(channel, 2);
}

QString TCurveCharts::RisingTitle(int channel)
{
    return QStringLiteral("TRising_") + IntToStrZero(channel, 2);
}

QString TCurveCharts::TransferTitle(int channel)
{
    return QStringLiteral("Vge(th)_") + IntToStrZero(channel, 2);
}

const std::array<QColor, ChannelCount> &TCurveCharts::ChannelColours()
{
    return kChannelColours;
}

void TCurveCharts::applyStyle(const TCurveChartStyle &style)
{
    // These are the settings both charts share; the titles, panels and transfer margins set for
    // each chart follow the loop.
    for (ChartView *c : {m_temp.data(), m_transfer.data()}) {
        c->setTitleVisible(false);
        c->setLegendVisible(false);
        c->setZoomWithShift(true);
        c->bottomAxis()->setTitle(QStringLiteral("[mV]"));
        c->bottomAxis()->setLabelFormat(QStringLiteral("#,##0.0"));
        c->bottomAxis()->setLabelsAngle(90);
        c->leftAxis()->setLabelFormat(QStringLiteral("0.0"));
        if (style.LeftAxisColour.isValid()) {
            c->leftAxis()->setLineColor(style.LeftAxisColour);
            c->leftAxis()->setLabelColor(style.LeftAxisColour);
            c->leftAxis()->setTitleColor(style.LeftAxisColour);
        }
        if (style.HideRightAxis)
            c->rightAxis()->setVisible(false);
    }
    m_temp->leftAxis()->setTitle(QStringLiteral("[°C]"));
    m_temp->setPanelColor(style.TempPanel);
    m_temp->setGradient(style.TempGradient);
    m_transfer->leftAxis()->setTitle(QStringLiteral("[µA]"));
    m_transfer->leftAxis()->setLabelsAtPointValues(style.TransferLabelsAtPoints);
    m_transfer->setPanelColor(style.TransferPanel);
    m_transfer->setGradient(style.TransferGradient);
    m_transfer->setChartMargins(style.TransferMargins);
}

void TCurveCharts::setUpSeries()
{
    // Calling this again after clear() makes the object draw again.
    m_cleared = false;
    m_temp->clearChart();
    m_transfer->clearChart();
    auto setUp = [](ChartSeries *s, const QString &title, const QColor &colour, ChartPointerStyle marker) {
        s->setTitle(title);
        s->setColor(colour);
        s->setPointerVisible(true);
        s->setPointerSize(2);
        s->setPointerStyle(marker);
        s->setActive(true);
        s->setStairs(false);
    };
    for (int i = 1; i <= ChannelCount; ++i) {
        // The same colour for both temperature directions; the markers tell them apart.
        const QColor colour = kChannelColours[size_t(i - 1)];
        // On the temperature chart the creation order is falling, then rising, for each channel,
        // which expectedSeries repeats; the file check below does not rely on that order.
        setUp(m_temp->addSeries(ChartSeriesKind::Line), FallingTitle(i), colour,
              ChartPointerStyle::DownTriangle);
        setUp(m_temp->addSeries(ChartSeriesKind::Line), RisingTitle(i), colour, ChartPointerStyle::Triangle);
        setUp(m_transfer->addSeries(ChartSeriesKind::HorizLine), TransferTitle(i), colour,
              ChartPointerStyle::Rectangle);
    }
    // A definition file may replace the series just created. The final bindSeries also covers the
    // case where neither file loaded, because loadChartFile rebinds only on success.
    loadChartFile(m_transfer);
    loadChartFile(m_temp);
    bindSeries();
}

QList<QPair<QString, ChartSeriesKind>> TCurveCharts::expectedSeries(const ChartView *chart) const
{
    QList<QPair<QString, ChartSeriesKind>> list;
    for (int i = 1; i <= ChannelCount; ++i) {
        // Any chart other than m_temp gets the transfer list; loadChartFile passes only one of the
        // two charts.
        if (chart == m_temp) {
            list.append({FallingTitle(i), ChartSeriesKind::Line});
            list.append({RisingTitle(i), ChartSeriesKind::Line});
        } else {
            list.append({TransferTitle(i), ChartSeriesKind::HorizLine});
        }
    }
    return list;
}

ChartDefinitionResult TCurveCharts::loadChartFile(ChartView *chart)
{
    // A null chart, or one this object does not own, is answered as Missing and no file is
    // touched.
    if (!chart || (chart != m_temp && chart != m_transfer))
        return ChartDefinitionResult::Missing;
    // Every channel's series exactly once, of its kind, and nothing else: a file the editor saved, in
    // whatever order it put them.
    const auto expected = expectedSeries(chart);
    auto fits = [&expected](const QList<ChartSeriesSettings> &series, QString &why) {
        // The count is checked first: fewer series give TooFewSeries, more give Foreign. Example:
        // 35 of the 36 temperature series gives "35 statt 36 Reihen".
        if (series.size() != expected.size()) {
            why = QStringLiteral("%1 statt %2 Reihen").arg(series.size()).arg(expected.size());
            return series.size() < expected.size() ? ChartDefinitionResult::TooFewSeries
                                                   : ChartDefinitionResult::Foreign;
        }
        QSet<QString> seen;
        for (const ChartSeriesSettings &s : series) {
            // Each title must be in the expected list, with the kind listed for it, at most once.
            // With the counts equal, this means every expected series appears exactly once.
            const auto it = std::find_if(expected.begin(), expected.end(),
                                         [&](const auto &e) { return e.first == s.Title; });
            if (it == expected.end())
                why = QStringLiteral("fremde Reihe \"%1\"").arg(s.Title);
            else if (it->second != s.Kind)
                why = QStringLiteral("Reihe %1 ist %2").arg(s.Title, ChartSeriesKindName(s.Kind));
            else if (seen.contains(s.Title))
                why = QStringLiteral("Reihe %1 doppelt").arg(s.Title);
            // The first failing series stops the check with its reason in why.
            if (!why.isEmpty())
                return ChartDefinitionResult::Foreign;
            seen.insert(s.Title);
        }
        return ChartDefinitionResult::Loaded;
    };
    // loadDefinition gets the check as a callback. Only a Loaded result rebinds, so a rejected
    // file leaves the existing bindings.
    const ChartDefinitionResult result = chart->loadDefinition(chart->definitionPath(), fits);
    if (result == ChartDefinitionResult::Loaded)
        bindSeries();
    return result;
}

void TCurveCharts::bindSeries()
{
    auto byTitle = [](ChartView *chart, const QString &title) -> ChartSeries * {
        // The search is linear, and the first series with a matching title wins. A missing title
        // binds null, which every draw, clear and selection method skips.
        for (int k = 0; k < chart->seriesCount(); ++k)
            if (chart->series(k)->title() == title)
                return chart->series(k);
        return nullptr;
    };
    for (int i = 1; i <= ChannelCount; ++i) {
        m_falling[size_t(i)] = byTitle(m_temp, FallingTitle(i));
        m_rising[size_t(i)] = byTitle(m_temp, RisingTitle(i));
        m_transferSeries[size_t(i)] = byTitle(m_transfer, TransferTitle(i));
    }
}

void TCurveCharts::copySeries(TChannelSeries &falling, TChannelSeries &rising, TChannelSeries &transfer) const
{
    falling = m_falling;
    rising = m_rising;
    transfer = m_transferSeries;
}

ChartSeries *TCurveCharts::falling(int channel) const
{
    return at(m_falling, channel);
}

ChartSeries *TCurveCharts::rising(int channel) const
{
    return at(m_rising, channel);
}

ChartSeries *TCurveCharts::transfer(int channel) const
{
    return at(m_transferSeries, channel);
}

void TCurveCharts::drawTempSeries(int kind, const TCurveDrawOptions &options)
{
    if (m_cleared || (kind != CurveKindFalling && kind != CurveKindRising))
        return;
    QVector<double> x, y;
    for (int i = 1; i <= ChannelCount; ++i) {
        ChartSeries *s = kind == CurveKindFalling ? falling(i) : rising(i);
        if (!s)
            continue;
        // A channel is drawn only when OnlyUsedChannels allows it and the store has points for it.
        // Otherwise its series is emptied, unlike on the transfer chart, where an unused channel
        // keeps its points.
        if ((!options.OnlyUsedChannels || ChannelUsed(i)) && CurveStore[size_t(i)].count > 0) {
            storePoints(i, x, y);
            s->setPoints(x, y);
            if (options.Selection)
                s->setActive((*options.Selection)[size_t(i)]);
        } else {
            s->clear();
        }
    }
}

void TCurveCharts::drawTransferSeries(const TCurveDrawOptions &options)
{
    if (m_cleared)
        return;
    QVector<double> x, y;
    for (int i = 1; i <= ChannelCount; ++i) {
        ChartSeries *s = transfer(i);
        // The series of a channel the order does not use keeps what it shows.
        if (!s || (options.OnlyUsedChannels && !ChannelUsed(i)))
            continue;
        if (CurveStore[size_t(i)].count > 0) {
            storePoints(i, x, y);
            s->setPoints(x, y);
            if (options.Selection)
                s->setActive((*options.Selection)[size_t(i)]);
        } else {
            s->clear();
        }
    }
}

void TCurveCharts::clearTempSeries()
{
    clearTempSeries(CurveKindFalling);
    clearTempSeries(CurveKindRising);
}

void TCurveCharts::clearTempSeries(int kind)
{
    // A kind other than falling or rising selects no series, so nothing is cleared.
    for (int i = 1; i <= ChannelCount; ++i)
        if (ChartSeries *s = kind == CurveKindFalling  ? falling(i)
                             : kind == CurveKindRising ? rising(i)
                                                       : nullptr)
            s->clear();
}

void TCurveCharts::clearTransferSeries()
{
    for (int i = 1; i <= ChannelCount; ++i)
        if (ChartSeries *s = transfer(i))
            s->clear();
}

void TCurveCharts::applySelection(const TChannelChoice &channels, bool risingOn, bool fallingOn)
{
    if (m_cleared)
        return;
    for (int i = 1; i <= ChannelCount; ++i) {
        const bool on = channels[size_t(i)];
        // Example: with a channel on and only rising chosen, its rising and transfer series show
        // and its falling one is hidden.
        if (ChartSeries *s = falling(i))
            s->setActive(on && fallingOn);
        if (ChartSeries *s = rising(i))
            s->setActive(on && risingOn);
        if (ChartSeries *s = transfer(i))
            s->setActive(on);
    }
}

void TCurveCharts::setTransferLogarithmic(bool on)
{
    // After clear(), or once the transfer chart is gone, the axis is left as it is.
    if (!m_cleared && m_transfer)
        m_transfer->leftAxis()->setLogarithmic(on);
}

bool TCurveCharts::loadKind(const QString &orderNumber, int kind, int index, const TCurveLoadOptions &options)
{
    bool loaded = false;
    // The file name is worked out once, so the error message names the same file the load tried.
    const QString file = options.FileOf ? options.FileOf(orderNumber, kind, index) : QString();
    auto load = [&] {
        // Without FileOf, LoadCurves finds the file by the program's own rule. With FileOf,
        // ClearCurves runs first, so an empty name returns false with an empty store.
        if (!options.FileOf)
            return LoadCurves(orderNumber, kind, index);
        ClearCurves();
        return !file.isEmpty() && LoadCurveFile(file);
    };
    if (options.BadFile) {
        try {
            loaded = load();
        } catch (const std::exception &e) {
            // The store holds the points of the lines before the bad one: they are shown, and the
            // message names the file.
            options.BadFile(QStringLiteral("Kurvendatei fehlerhaft: ") +
                            (options.FileOf ? file : CurveFileName(orderNumber, kind, index)) +
                            QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
            // A damaged file counts as loaded, so the points read before the bad line are drawn
            // instead of the series being cleared.
            loaded = true;
        }
    } else {
        loaded = load();
    }
    // A transfer result never touches the temperature series. A missing temperature file clears
    // one direction or both, depending on MissingTempFileEmptiesOwnKindOnly.
    if (kind == CurveKindTransfer) {
        if (loaded)
            drawTransferSeries(options.Draw);
        else
            clearTransferSeries();
        return loaded;
    }
    if (loaded)
        drawTempSeries(kind, options.Draw);
    else if (options.MissingTempFileEmptiesOwnKindOnly)
        clearTempSeries(kind);
    else
        clearTempSeries();
    return loaded;
}

TCurveLoadResult TCurveCharts::loadCurveFiles(const QString &orderNumber, int tempIndex, int transferIndex,
                                              const TCurveLoadOptions &options)
{
    TCurveLoadResult r;
    if (m_cleared)
        return r;
    // The transfer curves load first, and the two temperature kinds share tempIndex. Each loadKind
    // refills the one shared store, so each kind is drawn inside its own loadKind, before the next
    // load overwrites the store.
    r.Transfer = loadKind(orderNumber, CurveKindTransfer, transferIndex, options);
    r.Falling = loadKind(orderNumber, CurveKindFalling, tempIndex, options);
    r.Rising = loadKind(orderNumber, CurveKindRising, tempIndex, options);
    return r;
}

bool TCurveCharts::saveChartFile(ChartView *chart, QString *error)
{
    return chart->saveDefinition(chart->definitionPath(), error);
}

bool TCurveCharts::editChart(ChartView *chart, QWidget *dialogParent, QString *error)
{
    // Returns true, not an error, when there is nothing to edit.
    if (m_cleared || !chart)
        return true;
    ChartEditorDialog::editChart(chart, dialogParent);
    // The editor runs its own event loop: the window may have closed meanwhile.
    if (m_cleared)
        return true;
    chart->setZoomAllowed(true);
    return saveChartFile(chart, error);
}

void TCurveCharts::clear()
{
    // With the arrays nulled, every channel lookup returns null, and the flag stops the draw, load
    // and edit methods.
    m_cleared = true;
    m_falling.fill(nullptr);
    m_rising.fill(nullptr);
    m_transferSeries.fill(nullptr);
    if (m_temp)
        m_temp->clearChart();
    if (m_transfer)
        m_transfer->clearChart();
}

QListWidget *CreateChannelList(QWidget *parent, int itemWidth)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QStringLiteral("Kanaele"));
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height holds 9 rows of 22 pixels, the frame on both sides and 4 more pixels. The
    // wrapping top-to-bottom flow therefore puts channels 1..9 in the first column and 10..18 in
    // the second.
    list->setFixedHeight(9 * 22 + 2 * list->frameWidth() + 4);
    for (int n = 1; n <= ChannelCount; ++n) {
        // Numbers below 10 get a leading space so that one-digit and two-digit labels line up.
        auto *item = new QListWidgetItem(n < 10 ? QStringLiteral(" %1").arg(n) : QString::number(n), list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(itemWidth, 22));
    }
    return list;
}
