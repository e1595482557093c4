/*
 * Turns a ChartDefinition into an INI-like Windows-1252 text and back. The text has a signature
 * line, [Chart], the four standard axis sections, numbered custom axis and series sections, and a
 * closing [End] section holding the counts. One visit function per section lists the keys for both
 * directions, so Writer and Reader always agree on the key names. Reading first splits the text
 * into sections with lowercase keys, then fills a fresh ChartDefinition. It hands that to the
 * caller only when every check passed, so a failed read leaves the caller's definition unchanged.
 */
#include "chartdefinition.h"

#include "chartcolor.h"
#include "xrlib_str.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace {

// It must be the first line, compared after trimming.
const QString Signature = QStringLiteral("ZARV Chartdefinition 1");

// The names stored for each enum value. Reading matches them without regard to case, and a value
// missing from a list is never written.
const QList<QPair<ChartSeriesKind, QString>> SeriesKinds = {
    {ChartSeriesKind::Line, QStringLiteral("Line")},
    {ChartSeriesKind::HorizLine, QStringLiteral("HorizLine")},
    {ChartSeriesKind::FastLine, QStringLiteral("FastLine")},
};

const QList<QPair<ChartPointerStyle, QString>> PointerStyles = {
    {ChartPointerStyle::Rectangle, QStringLiteral("Rectangle")},
    {ChartPointerStyle::Circle, QStringLiteral("Circle")},
    {ChartPointerStyle::Triangle, QStringLiteral("Triangle")},
    {ChartPointerStyle::DownTriangle, QStringLiteral("DownTriangle")},
    {ChartPointerStyle::Diamond, QStringLiteral("Diamond")},
    {ChartPointerStyle::Cross, QStringLiteral("Cross")},
    {ChartPointerStyle::DiagCross, QStringLiteral("DiagCross")},
    {ChartPointerStyle::Star, QStringLiteral("Star")},
};

const QList<QPair<ChartZoomDirection, QString>> ZoomDirections = {
    {ChartZoomDirection::Horizontal, QStringLiteral("Horizontal")},
    {ChartZoomDirection::Vertical, QStringLiteral("Vertical")},
    {ChartZoomDirection::Both, QStringLiteral("Both")},
};

// Writes each field as one "Key=Value" line.
struct Writer
{
    QStringList lines;
    void section(const QString &name) { lines << u'[' + name + u']'; }
    void field(const QString &key, const QString &v)
    {
        QString clean = v;
        clean.replace(u'\r', u' ').replace(u'\n', u' ');
        lines << key + u'=' + clean;
    }
    // Seventeen significant digits are enough to read back exactly the same double.
    void field(const QString &key, double &v) { field(key, QString::number(v, 'g', 17)); }
    void field(const QString &key, int &v) { field(key, QString::number(v)); }
    void field(const QString &key, bool &v) { field(key, v ? QStringLiteral("1") : QStringLiteral("0")); }
    // The cast selects the const overload; without it this overload would call itself.
    void field(const QString &key, QString &v) { field(key, static_cast<const QString &>(v)); }
    void field(const QString &key, QColor &v)
    {
        // Written as "$" and eight upper-case hex digits of the 0x00BBGGRR value, dropping alpha.
        // For example, QColor(255,0,0) gives 0x000000FF and is written as "$000000FF".
        field(key,
              QStringLiteral("$%1").arg(quint32(ChartColorToTColor(v)), 8, 16, QLatin1Char('0')).toUpper());
    }
    template <class E> void field(const QString &key, E &v, const QList<QPair<E, QString>> &names)
    {
        // An enum value not in the list writes no line, and reading then keeps the default.
        for (const auto &n : names)
            if (n.first == v)
                field(key, n.second);
    }
};

// Takes the fields of one section; a value that does not parse leaves the field as it was.
struct Reader
{
    // Keys are stored in lower case and take lowercases its key too, so lookups ignore case.
    QHash<QString, QString> values;
    // The last key whose value did not parse; the caller checks it after each section.
    QString bad;
    bool take(const QString &key, QString &out) const
    {
        const auto it = values.find(key.toLower());
        if (it == values.end())
            return false;
        out = it.value();
        return true;
    }
    void field(const QString &key, QString &v) { take(key, v); }
    void field(const QString &key, double &v)
    {
        QString t;
        if (!take(key, t))
            return;
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (ok && std::isfinite(d))
            v = d;
        else
            bad = key;
    }
    void field(const QString &key, int &v)
    {
        QString t;
        if (!take(key, t))
            return;
        bool ok = false;
        const int i = t.toInt(&ok);
        if (ok)
            v = i;
        else
            bad = key;
    }
    void field(const QString &key, bool &v)
    {
        QString t;
        if (take(key, t)) {
            // Only "1" and "0" count; any other text marks the key as bad.
            if (t == QLatin1String("1") || t == QLatin1String("0"))
                v = t == QLatin1String("1");
            else
                bad = key;
        }
    }
    void field(const QString &key, QColor &v)
    {
        QString t;
        if (!take(key, t))
            return;
        bool ok = false;
        // The value needs the "$" prefix and a zero top byte, which are the only values Writer
        // produces. For example, "$0000FF00" gives 0x0000FF00, which is blue.
        const quint32 c = t.startsWith(u'$') ? t.mid(1).toUInt(&ok, 16) : 0;
        if (ok && (c & 0xFF000000u) == 0)
            v = ChartColorFromTColor(TColor(c));
        else
            bad = key;
    }
    template <class E> void field(const QString &key, E &v, const QList<QPair<E, QString>> &names)
    {
        QString t;
        if (!take(key, t))
            return;
        for (const auto &n : names)
            if (n.second.compare(t, Qt::CaseInsensitive) == 0) {
                v = n.first;
                return;
            }
        bad = key;
    }
};

template <class V> void visitChart(V &v, ChartSettings &s)
{
    v.field(QStringLiteral("Name"), s.Name);
    v.field(QStringLiteral("Title"), s.Title);
    v.field(QStringLiteral("TitleVisible"), s.TitleVisible);
    v.field(QStringLiteral("LegendVisible"), s.LegendVisible);
    v.field(QStringLiteral("PanelColor"), s.PanelColor);
    v.field(QStringLiteral("PlotAreaColor"), s.PlotAreaColor);
    v.field(QStringLiteral("Gradient"), s.Gradient);
    // QMargins offers no references to its parts, so they are copied into ints, visited, then put
    // back. When reading, missing keys leave the old margins in place.
    int l = s.Margins.left(), t = s.Margins.top(), r = s.Margins.right(), b = s.Margins.bottom();
    v.field(QStringLiteral("MarginLeft"), l);
    v.field(QStringLiteral("MarginTop"), t);
    v.field(QStringLiteral("MarginRight"), r);
    v.field(QStringLiteral("MarginBottom"), b);
    s.Margins = QMargins(l, t, r, b);
    v.field(QStringLiteral("ZoomAllowed"), s.ZoomAllowed);
    v.field(QStringLiteral("ZoomDirection"), s.ZoomDirection, ZoomDirections);
    v.field(QStringLiteral("ZoomWithShift"), s.ZoomWithShift);
}

template <class V> void visitAxis(V &v, ChartAxisSettings &s)
{
    v.field(QStringLiteral("Minimum"), s.Minimum);
    v.field(QStringLiteral("Maximum"), s.Maximum);
    v.field(QStringLiteral("Automatic"), s.Automatic);
    v.field(QStringLiteral("Increment"), s.Increment);
    v.field(QStringLiteral("LabelFormat"), s.LabelFormat);
    v.field(QStringLiteral("DateTimeFormat"), s.DateTimeFormat);
    v.field(QStringLiteral("DateTime"), s.DateTime);
    v.field(QStringLiteral("Logarithmic"), s.Logarithmic);
    v.field(QStringLiteral("Title"), s.Title);
    v.field(QStringLiteral("TitleColor"), s.TitleColor);
    v.field(QStringLiteral("LabelColor"), s.LabelColor);
    v.field(QStringLiteral("LineColor"), s.LineColor);
    v.field(QStringLiteral("GridColor"), s.GridColor);
    v.field(QStringLiteral("TickColor"), s.TickColor);
    v.field(QStringLiteral("MinorGridColor"), s.MinorGridColor);
    v.field(QStringLiteral("StartPosition"), s.StartPosition);
    v.field(QStringLiteral("EndPosition"), s.EndPosition);
    v.field(QStringLiteral("Visible"), s.Visible);
    v.field(QStringLiteral("LabelsVisible"), s.LabelsVisible);
    v.field(QStringLiteral("TicksVisible"), s.TicksVisible);
    v.field(QStringLiteral("MinorTicksVisible"), s.MinorTicksVisible);
    v.field(QStringLiteral("InnerTicksVisible"), s.InnerTicksVisible);
    v.field(QStringLiteral("TitleVisible"), s.TitleVisible);
    v.field(QStringLiteral("GridVisible"), s.GridVisible);
    v.field(QStringLiteral("GridDotted"), s.GridDotted);
    v.field(QStringLiteral("MinorGridVisible"), s.MinorGridVisible);
    v.field(QStringLiteral("TickOnLabelsOnly"), s.TickOnLabelsOnly);
    v.field(QStringLiteral("LabelsAngle"), s.LabelsAngle);
    v.field(QStringLiteral("LabelsAtPointValues"), s.LabelsAtPointValues);
}

template <class V> void visitSeries(V &v, ChartSeriesSettings &s)
{
    v.field(QStringLiteral("Kind"), s.Kind, SeriesKinds);
    v.field(QStringLiteral("Title"), s.Title);
    v.field(QStringLiteral("Color"), s.Color);
    v.field(QStringLiteral("LineWidth"), s.LineWidth);
    v.field(QStringLiteral("Active"), s.Active);
    v.field(QStringLiteral("PointerVisible"), s.PointerVisible);
    v.field(QStringLiteral("PointerSize"), s.PointerSize);
    v.field(QStringLiteral("PointerStyle"), s.PointerStyle, PointerStyles);
    v.field(QStringLiteral("Stairs"), s.Stairs);
    v.field(QStringLiteral("InvertedStairs"), s.InvertedStairs);
    v.field(QStringLiteral("VerticalAxis"), s.VerticalAxis);
    v.field(QStringLiteral("HorizontalAxis"), s.HorizontalAxis);
}

} // namespace

QString ChartSeriesKindName(ChartSeriesKind kind)
{
    for (const auto &n : SeriesKinds)
        if (n.first == kind)
            return n.second;
    return QString();
}

QByteArray WriteChartDefinition(const ChartDefinition &definition)
{
    // The visitors take non-const references, so a local copy is needed.
    ChartDefinition d = definition; // the visitors take their fields by reference
    Writer w;
    w.lines << Signature;
    w.section(QStringLiteral("Chart"));
    visitChart(w, d.Chart);
    const QList<QPair<QString, ChartAxisSettings *>> axes = {{QStringLiteral("Axis Left"), &d.LeftAxis},
                                                             {QStringLiteral("Axis Bottom"), &d.BottomAxis},
                                                             {QStringLiteral("Axis Right"), &d.RightAxis},
                                                             {QStringLiteral("Axis Top"), &d.TopAxis}};
    for (const auto &a : axes) {
        w.section(a.first);
        visitAxis(w, *a.second);
    }
    // Custom axes are numbered from 0 in list order, and the reader requires exactly that
    // sequence.
    for (int i = 0; i < d.CustomAxes.size(); ++i) {
        w.section(QStringLiteral("Custom Axis %1").arg(i));
        // OtherSide belongs to the custom axis definition, not to ChartAxisSettings, so it is
        // written outside visitAxis.
        w.field(QStringLiteral("OtherSide"), d.CustomAxes[i].OtherSide);
        visitAxis(w, d.CustomAxes[i].Settings);
    }
    for (int i = 0; i < d.Series.size(); ++i) {
        w.section(QStringLiteral("Series %1").arg(i));
        visitSeries(w, d.Series[i]);
    }
    w.section(QStringLiteral("End"));
    // The counts let the reader reject a file whose numbered sections do not add up.
    w.field(QStringLiteral("CustomAxes"), QString::number(d.CustomAxes.size()));
    w.field(QStringLiteral("Series"), QString::number(d.Series.size()));
    return ToCp1252(w.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool ReadChartDefinition(const QByteArray &text, ChartDefinition &definition, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QString all = FromCp1252(text);
    // Removing '\r' lets files with either CRLF or LF line ends be read.
    all.remove(u'\r');
    const QStringList lines = all.split(u'\n');
    if (lines.isEmpty() || lines.first().trimmed() != Signature)
        return fail(QStringLiteral("keine Chartdefinition"));

    // sections in file order, each with its keys
    QList<QPair<QString, Reader>> sections;
    // Starts at 1 to skip the signature line.
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.append({line.mid(1, line.size() - 2).trimmed(), Reader()});
            continue;
        }
        const int eq = line.indexOf(u'=');
        // Rejects lines without '=', lines with an empty key, and key lines before the first
        // section. The reported line number is 1-based.
        if (eq <= 0 || sections.isEmpty())
            return fail(QStringLiteral("Zeile %1 unlesbar").arg(i + 1));
        // The value is cut from the untrimmed line, so spaces after '=' are kept. A repeated key
        // in one section overwrites the earlier value.
        sections.last().second.values.insert(line.left(eq).trimmed().toLower(),
                                             lines[i].mid(lines[i].indexOf(u'=') + 1));
    }
    // The [End] section must come last, so a cut-off file fails here.
    if (sections.isEmpty() || sections.last().first.compare(QLatin1String("End"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("Datei unvollständig"));

    // A fresh definition, so a failed read does not touch the caller's one.
    ChartDefinition d;
    bool haveChart = false;
    for (auto &[name, reader] : sections) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("chart")) {
            visitChart(reader, d.Chart);
            haveChart = true;
        } else if (lower == QLatin1String("axis left")) {
            visitAxis(reader, d.LeftAxis);
        } else if (lower == QLatin1String("axis bottom")) {
            visitAxis(reader, d.BottomAxis);
        } else if (lower == QLatin1String("axis right")) {
            visitAxis(reader, d.RightAxis);
        } else if (lower == QLatin1String("axis top")) {
            visitAxis(reader, d.TopAxis);
        } else if (lower.startsWith(QLatin1String("custom axis "))) {
            bool ok = false;
            // Skips the 12 characters of "custom axis ". For example, "Custom Axis 2" is accepted
            // only after axes 0 and 1.
            const int n = lower.mid(12).toInt(&ok);
            if (!ok || n != d.CustomAxes.size())
                return fail(QStringLiteral("Achse %1 außer der Reihe").arg(name));
            ChartCustomAxisDefinition c;
            reader.field(QStringLiteral("OtherSide"), c.OtherSide);
            visitAxis(reader, c.Settings);
            d.CustomAxes.append(c);
        } else if (lower.startsWith(QLatin1String("series "))) {
            bool ok = false;
            const int n = lower.mid(7).toInt(&ok);
            if (!ok || n != d.Series.size())
                return fail(QStringLiteral("Reihe %1 außer der Reihe").arg(name));
            ChartSeriesSettings s;
            QString kind;
            // Kind is required, while any other missing key keeps its default.
            if (!reader.take(QStringLiteral("Kind"), kind))
                return fail(QStringLiteral("Reihe %1 ohne Art").arg(n));
            visitSeries(reader, s);
            d.Series.append(s);
        } else if (lower == QLatin1String("end")) {
            // Starting at -1 makes a missing count fail the comparison below. For example,
            // CustomAxes=1 with two custom axes read fails.
            int customs = -1, series = -1;
            reader.field(QStringLiteral("CustomAxes"), customs);
            reader.field(QStringLiteral("Series"), series);
            if (customs != d.CustomAxes.size() || series != d.Series.size())
                return fail(QStringLiteral("Anzahl der Reihen oder Achsen stimmt nicht"));
        }
        // Checked after every section, so the error names the section holding the bad value.
        // Sections with unknown names fall through to here with nothing set and are skipped.
        if (!reader.bad.isEmpty())
            return fail(QStringLiteral("Wert %1 in [%2] unlesbar").arg(reader.bad, name));
    }
    // The axis sections may be missing and keep their defaults, but [Chart] must be present.
    if (!haveChart)
        return fail(QStringLiteral("Abschnitt [Chart] fehlt"));
    definition = d;
    return true;
}
