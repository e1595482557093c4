/*
 * Builds the two curve pages (temperature curve and transfer curve) and the channel panel, and
 * wires their buttons, spins, check lists and charts to handlers, each wrapped in guarded so that
 * an exception ends in ShowError. A start reads the current order, builds the stand command from
 * the editors, and checks the file index, asking before a stored curve is replaced. It then sets
 * CurveMode in the shared connection, clears the series and sends the temperature parameters and
 * the command. After a successful send it writes the parameters back to the settings. Drawing,
 * loading and visibility go through the TCurveCharts child. Every path first checks ending() or
 * m_stopped, so nothing is drawn once the window closes.
 */
#include "curvecapture.h"

#include "currencyedit.h"
#include "curvecharts.h"
#include "curvestore.h"
#include "errguard.h"
#include "msgsink.h"
#include "namedwidgets.h"
#include "standcommands.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

namespace {

// The temperature editors show whole degrees, and the spin box keeps its value rounded to what it shows,
// halves away from zero. The capture command rounds the value itself, halves to the even degree, so the
// value as entered (typed, or read from the settings) is kept beside the editor for as long as the editor
// still shows it.
const char *const kEnteredValue = "enteredValue";

// Wires one temperature editor so that its property kEnteredValue follows what the operator typed.
// For example, with 0 decimals a typed 20.4 is kept as 20.4 while the spin box holds 20.
void keepEnteredValue(TCurrencyEdit *edit)
{
    // Starts with the current value, so an editor never typed into still has an entered value that
    // matches its display.
    edit->setProperty(kEnteredValue, edit->value());
    // The edit signal of the inner line edit carries the raw text; the spin box's own valueChanged
    // only carries the rounded value.
    if (QLineEdit *line = edit->findChild<QLineEdit *>()) {
        QObject::connect(line, &QLineEdit::textEdited, edit, [edit](const QString &text) {
            QString t = text;
            int pos = 0;
            // Only text the editor would accept is stored; intermediate text such as an empty
            // field leaves the last entered value in place.
            if (edit->validate(t, pos) == QValidator::Acceptable)
                edit->setProperty(kEnteredValue, edit->valueFromText(t));
        });
    }
    // When the value changes to something the entered value would not display as, the entered
    // value is stale. For example, entered 20.4 is shown as "20"; an arrow step to 21 gives "20"
    // != 21, so 21 becomes the entered value.
    QObject::connect(edit, &QDoubleSpinBox::valueChanged, edit, [edit](double value) {
        const double entered = edit->property(kEnteredValue).toDouble();
        // Formats the entered value to the editor's decimals and reads it back, which is how the
        // stored value is compared with what the editor shows.
        if (QString::number(entered, 'f', edit->decimals()).toDouble() != value)
            edit->setProperty(kEnteredValue, value);
    });
}

// Sets an entered value from code (the settings), keeping it beside the rounded display.
void setEnteredValue(TCurrencyEdit *edit, double value)
{
    // The property is set before setValue: the valueChanged handler then compares against the new
    // entered value and keeps it. In the other order the old entered value would not match, and
    // the rounded value would replace it.
    edit->setProperty(kEnteredValue, value);
    edit->setValue(value);
}

// The value a command should use: the entered value while the editor still shows it, otherwise the
// editor's own value. For example, entered 20.4 with value 20 gives 20.4; with value 21 it gives
// 21.
double enteredValue(const TCurrencyEdit *edit)
{
    const double entered = edit->property(kEnteredValue).toDouble();
    return QString::number(entered, 'f', edit->decimals()).toDouble() == edit->value() ? entered
                                                                                       : edit->value();
}
// Section the settings are read from.
const QString kReadSection = QStringLiteral("ZARVClient");
// The capture writes its keys under this spelling; sections are matched without regard to case.
const QString kWriteSection = QStringLiteral("ZARVCLient");

// The row of a page's capture parameters ends in the file index under its caption and the start button;
// the stretch behind keeps the row at its left.
void endParameterRow(QGridLayout *params, int column, QSpinBox *index, QPushButton *start)
{
    // addCaptioned takes the index's column; the start button goes into row 1 of the next column,
    // and the column after that gets stretch factor 1.
    addCaptioned(params, column++, QStringLiteral("Datei-Index"), index);
    params->addWidget(start, 1, column++);
    params->setColumnStretch(column, 1);
}

// Clicks, ticks and socket events are window messages: an exception must end in the strip, never in the
// event loop.
template <typename F> void guarded(F &&f)
{
    // Anything thrown, std::exception or not, is caught. The handler then returns normally after
    // ShowError has been given CurrentErrorText().
    try {
        f();
    } catch (...) {
        ShowError(CurrentErrorText());
    }
}
} // namespace

// Returns true for a new index and false only when "Überschreiben" was clicked. The question and
// the answer are both written to the log under "DLG".
bool AskCurveIndexWarning(QWidget *parent)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Achtung"), TCurveCapture::IndexQuestionText(),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("WarningDialog"));
    // OK is the default button, so Enter also keeps the stored curve.
    QPushButton *ok = box.addButton(QMessageBox::Ok);
    QPushButton *overwrite = box.addButton(QStringLiteral("Überschreiben"), QMessageBox::DestructiveRole);
    overwrite->setObjectName(QStringLiteral("Ueberschreiben"));
    box.setDefaultButton(ok);
    // Escape and the close box must never destroy stored curves: they answer like OK.
    box.setEscapeButton(ok);
    WriteLog(QStringLiteral("DLG"), TCurveCapture::IndexQuestionText());
    box.exec();
    // Any answer other than the overwrite button, including a box closed without a click, counts
    // as a new index.
    const bool newIndex = box.clickedButton() != overwrite;
    WriteLog(QStringLiteral("DLG"),
             newIndex ? QStringLiteral("Neuer Index") : QStringLiteral("Überschreiben"));
    return newIndex;
}

// The operator texts are static, so AskCurveIndexWarning and the tests can use them without an
// instance.
QString TCurveCapture::IndexQuestionText()
{
    return QStringLiteral("Kennlinie zu diesem Index ist bereits vorhanden. Neuen Index erstellen ?");
}

QString TCurveCapture::NoFreeIndexText()
{
    return QStringLiteral("Alle Datei-Indizes (1 - 999) sind belegt. Kennlinie wird nicht erfasst.");
}

QString TCurveCapture::DeviceTypeRefusalText(int deviceType)
{
    return QStringLiteral("Bauteiltyp %1 unbekannt. Kennlinie kann nicht erfasst werden.").arg(deviceType);
}

// The construction order matters. The pages must exist before TCurveCharts is built on their two
// charts, and m_charts must exist before styleCharts.
TCurveCapture::TCurveCapture(TStandConnection &connection, QWidget *dialogParent)
    : QObject(dialogParent), m_conn(connection), m_dialogParent(dialogParent)
{
    // Every channel, slot 0 included, starts selected; SetupCharts sets the same state again after
    // checking every item.
    ChannelSelected.fill(true);
    buildTempPage();
    buildTransferPage();
    m_charts = new TCurveCharts(TK_chart, VK_Chart, this);
    buildChannelPanel();
    // The three roots are created without a parent, so they are recorded here for the destructor
    // in case the window never places them.
    m_ownedRoots = {TAB_TK, TAB_VK, DUT_Panel};
    styleCharts();

    // Every operator handler except the empty VK_ChartClick runs inside guarded.
    connect(Start_TK, &QPushButton::clicked, this, [this] { guarded([this] { Start_TK_Click(); }); });
    connect(Start_VK, &QPushButton::clicked, this, [this] { guarded([this] { Start_VK_Click(); }); });
    // A new index reloads the curve files; setIndex blocks this signal when a start moves the
    // index itself.
    connect(TK_Index, &QSpinBox::valueChanged, this, [this] { guarded([this] { IndexChange(); }); });
    connect(VK_Index, &QSpinBox::valueChanged, this, [this] { guarded([this] { IndexChange(); }); });
    connect(check_VKLog_darstellung, &QCheckBox::toggled, this,
            [this] { guarded([this] { Check_VKLog_Darstellungchange(); }); });
    connect(TK_chart, &ChartView::doubleClicked, this,
            [this] { guarded([this] { ChartDblClick(TK_chart); }); });
    connect(VK_Chart, &ChartView::doubleClicked, this,
            [this] { guarded([this] { ChartDblClick(VK_Chart); }); });
    connect(VK_Chart, &ChartView::clicked, this, [this] { VK_ChartClick(); });
    // itemChanged also comes for changes of an item's flags (a channel enabled for the order): only a
    // changed check is a click.
    connect(Kanaele, &QListWidget::itemChanged, this, [this] { guarded([this] { kanaeleChanged(); }); });
    // Same filtering as for Kanaele: tempkurveChanged compares with m_tempkurveMemo before acting.
    connect(Check_Tempkurve, &QListWidget::itemChanged, this,
            [this] { guarded([this] { tempkurveChanged(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
}

TCurveCapture::~TCurveCapture()
{
    // Set first, so any handler still on the stack sees ending() as true.
    m_stopped = true;
    // Pages the owner never placed have no parent to free them.
    for (const QPointer<QWidget> &w : m_ownedRoots)
        if (w && !w->parent())
            delete w.data();
}

int &TCurveCapture::CurveMode()
{
    // A reference into the connection: assignments through it change the mode the reply handling
    // reads.
    return m_conn.CurveMode;
}

bool TCurveCapture::ending() const
{
    // ProgramClosing covers the program ending before this object is stopped.
    return m_stopped || ProgramClosing;
}

bool TCurveCapture::sendCapture(const QString &command, QSpinBox *index)
{
    // The temperature parameters go before every capture command, the transfer curve's included.
    m_conn.SendTempParams();
    // A send may return after the window began closing (reply handling can run inside a wait);
    // then nothing more is touched and the caller writes no settings.
    if (ending())
        return false;
    m_conn.SendCommand(command);
    if (ending())
        return false;
    // The page's index spin is disabled only after both sends went through.
    index->setEnabled(false);
    return true;
}

void TCurveCapture::EnableStarts(bool startTK, bool startVK, bool tkIndex, bool vkIndex)
{
    Start_TK->setEnabled(startTK);
    Start_VK->setEnabled(startVK);
    TK_Index->setEnabled(tkIndex);
    VK_Index->setEnabled(vkIndex);
}

void TCurveCapture::EnableUsedChannels(const TVersuchskopf &order)
{
    // List item n-1 stands for channel n. The loop stops at whichever is smaller, ChannelCount or
    // the list length, because ChannelUsedFlags is indexed from 1.
    for (int n = 1; n <= ChannelCount && n <= Kanaele->count(); ++n) {
        QListWidgetItem *item = Kanaele->item(n - 1);
        const Qt::ItemFlags base = Qt::ItemIsUserCheckable;
        // An unused channel keeps only ItemIsUserCheckable, so it shows but cannot be clicked; its
        // check state stays as it is. The flag change emits itemChanged, which kanaeleChanged
        // ignores because no check changed.
        item->setFlags(order.ChannelUsedFlags[size_t(n)] ? base | Qt::ItemIsEnabled : base);
    }
}

// ---- widgets ----

void TCurveCapture::buildTempPage()
{
    // Created without a parent; the window places it, otherwise the destructor frees it.
    TAB_TK = new QWidget;
    TAB_TK->setObjectName(QStringLiteral("TAB_TK"));
    auto *v = new QVBoxLayout(TAB_TK);
    auto *params = new QGridLayout;
    // Seven editors, two check boxes, the index and the start button share one row of the page.
    params->setHorizontalSpacing(6);
    v->addLayout(params);
    ED_TKStart =
        new TCurrencyEdit(QStringLiteral("ED_TKStart"), 10, 200, 120, 0, QStringLiteral(",0 °C"), TAB_TK);
    ED_TKInc = new TCurrencyEdit(QStringLiteral("ED_TKInc"), 1, 50, 10, 0, QStringLiteral(",0 °C"), TAB_TK);
    ED_TKEnde =
        new TCurrencyEdit(QStringLiteral("ED_TKEnde"), 10, 200, 20, 0, QStringLiteral(",0 °C"), TAB_TK);
    // Only the three temperature editors keep an entered value, because their values go into the
    // command through enteredValue; tau, current and gate voltages use value().
    for (TCurrencyEdit *edit : {ED_TKStart, ED_TKInc, ED_TKEnde})
        keepEnteredValue(edit);
    Ed_Tau = new TCurrencyEdit(QStringLiteral("Ed_Tau"), 10, 200, 20, 1, QStringLiteral(",0.0 s"), TAB_TK);
    ED_Messstrom =
        new TCurrencyEdit(QStringLiteral("ED_Messstrom"), 10, 200, 20, 0, QStringLiteral(",0 mA"), TAB_TK);
    Ed_Vgate =
        new TCurrencyEdit(QStringLiteral("Ed_Vgate"), 5000, 25000, 5000, 0, QStringLiteral(",0 mV"), TAB_TK);
    ed_VgateOff =
        new TCurrencyEdit(QStringLiteral("ed_VgateOff"), 0, 25000, 5000, 0, QStringLiteral(",0 mV"), TAB_TK);
    // Each editor paired with the caption placed above it by addCaptioned.
    const std::pair<TCurrencyEdit *, const char *> editors[] = {{ED_TKStart, "Max"},
                                                                {ED_TKInc, "Step"},
                                                                {ED_TKEnde, "Min"},
                                                                {Ed_Tau, "tau"},
                                                                {ED_Messstrom, "I<sub>Mess</sub>"},
                                                                {Ed_Vgate, "U<sub>Gate</sub>"},
                                                                {ed_VgateOff, "U<sub>Gate</sub> Off"}};
    int column = 0;
    // Narrow enough that the whole row, the start button's caption included, fits the window's minimum width.
    for (const auto &[edit, text] : editors) {
        edit->setFixedWidth(66);
        addCaptioned(params, column++, QString::fromUtf8(text), edit);
    }
    // The two direction boxes share one column: rising in row 0, falling in row 1.
    check_TK_steigend =
        makeCheckBox(TAB_TK, QStringLiteral("check_TK_steigend"), QStringLiteral("Temp. steigend"));
    Check_TK_Abfallend =
        makeCheckBox(TAB_TK, QStringLiteral("Check_TK_Abfallend"), QStringLiteral("Temp. abfallend"));
    params->addWidget(check_TK_steigend, 0, column);
    params->addWidget(Check_TK_Abfallend, 1, column++);
    TK_Index = makeIndexSpin(TAB_TK, QStringLiteral("TK_Index"));
    Start_TK =
        makeButton(TAB_TK, QStringLiteral("Start_TK"), QStringLiteral("Temperatur - Kennlinie erfassen"));
    endParameterRow(params, column, TK_Index, Start_TK);

    // Stretch factor 1 gives the chart all the height the parameter row leaves.
    TK_chart = new ChartView(TAB_TK);
    TK_chart->setObjectName(QStringLiteral("TK_chart"));
    v->addWidget(TK_chart, 1);
}

void TCurveCapture::buildTransferPage()
{
    // Parentless like TAB_TK and owned the same way.
    TAB_VK = new QWidget;
    TAB_VK->setObjectName(QStringLiteral("TAB_VK"));
    auto *v = new QVBoxLayout(TAB_VK);
    auto *params = new QGridLayout;
    v->addLayout(params);
    ED_VKMin = new TCurrencyEdit(QStringLiteral("ED_VKMin"), 0.01, 200000, 0.1, 2, QStringLiteral(",0.00 µA"),
                                 TAB_VK);
    ED_VKMAx = new TCurrencyEdit(QStringLiteral("ED_VKMAx"), 0.01, 200000, 1000, 0,
                                 QStringLiteral(",0.00 µA"), TAB_VK);
    ED_VkSchritte = new QSpinBox(TAB_VK);
    ED_VkSchritte->setObjectName(QStringLiteral("ED_VkSchritte"));
    // Zero is allowed here; ReadSettings turns a missing key into at least 1 step.
    ED_VkSchritte->setRange(0, 300);
    ED_VkSchritte->setValue(0);
    int column = 0;
    const std::pair<QWidget *, const char *> editors[] = {
        {ED_VKMin, "Min"}, {ED_VKMAx, "Max"}, {ED_VkSchritte, "Schritte"}};
    for (const auto &[edit, text] : editors) {
        edit->setFixedWidth(110);
        addCaptioned(params, column++, QString::fromUtf8(text), edit);
    }
    Check_VKLog_aufnahme = makeCheckBox(TAB_VK, QStringLiteral("Check_VKLog_aufnahme"),
                                        QStringLiteral("logarithmische Aufzeichnung"));
    // The recording switch sits in row 1 under the editors; the display switch is a separate box
    // on the chart.
    params->addWidget(Check_VKLog_aufnahme, 1, column++);
    VK_Index = makeIndexSpin(TAB_VK, QStringLiteral("VK_Index"));
    Start_VK =
        makeButton(TAB_VK, QStringLiteral("Start_VK"), QStringLiteral("Übertragungs - Kennlinie erfassen"));
    endParameterRow(params, column, VK_Index, Start_VK);

    VK_Chart = new ChartView(TAB_VK);
    VK_Chart->setObjectName(QStringLiteral("VK_Chart"));
    // The display switch sits on the chart, in its top margin.
    check_VKLog_darstellung = makeCheckBox(VK_Chart, QStringLiteral("check_VKLog_darstellung"),
                                           QStringLiteral("logarithmische Darstellung"));
    // A fixed position inside the chart widget, not managed by a layout.
    check_VKLog_darstellung->move(24, 4);
    // A filled background keeps the chart's drawing from showing through the check box.
    check_VKLog_darstellung->setAutoFillBackground(true);
    check_VKLog_darstellung->adjustSize();
    v->addWidget(VK_Chart, 1);
}

void TCurveCapture::buildChannelPanel()
{
    // Parentless and fixed at 130 pixels wide; the window puts it beside the tabs.
    DUT_Panel = new QFrame;
    DUT_Panel->setObjectName(QStringLiteral("DUT_Panel"));
    DUT_Panel->setFrameShape(QFrame::StyledPanel);
    DUT_Panel->setFixedWidth(130);
    auto *v = new QVBoxLayout(DUT_Panel);
    auto *title = new QLabel(QStringLiteral("Auswahl Prüfling"), DUT_Panel);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    v->addWidget(title);

    Kanaele = CreateChannelList(DUT_Panel, 48);
    v->addWidget(Kanaele);

    Button4 = makeButton(DUT_Panel, QStringLiteral("Button4"), QStringLiteral("Alle &ein"));
    Button3 = makeButton(DUT_Panel, QStringLiteral("Button3"), QStringLiteral("Alle &aus"));
    togglemode = makeCheckBox(DUT_Panel, QStringLiteral("togglemode"), QStringLiteral("toggle"));
    v->addWidget(Button4);
    v->addWidget(Button3);
    v->addWidget(togglemode);

    Lab_tempkurvenauswahl = new QLabel(QStringLiteral("Temp.Kurve"), DUT_Panel);
    Lab_tempkurvenauswahl->setObjectName(QStringLiteral("Lab_tempkurvenauswahl"));
    v->addWidget(Lab_tempkurvenauswahl);
    // Row 0 is "steigend" and row 1 is "abfallend"; tempCurveChecked(0) and tempCurveChecked(1)
    // rely on this order.
    Check_Tempkurve = new QListWidget(DUT_Panel);
    Check_Tempkurve->setObjectName(QStringLiteral("Check_Tempkurve"));
    for (const QString &text : {QStringLiteral("steigend"), QStringLiteral("abfallend")}) {
        auto *item = new QListWidgetItem(text, Check_Tempkurve);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    Check_Tempkurve->setFixedHeight(2 * 22 + 8);
    v->addWidget(Check_Tempkurve);
    v->addStretch();
}

void TCurveCapture::styleCharts()
{
    m_charts->applyStyle(TCurveChartStyle{});
}

// ---- chart set-up ----

void TCurveCapture::SetupCharts()
{
    {
        // Signals are blocked so that checking every item does not run the change handlers once
        // per item; the selection state is then set directly below.
        const QSignalBlocker b1(Kanaele);
        const QSignalBlocker b2(Check_Tempkurve);
        for (int i = 0; i < Kanaele->count(); ++i)
            Kanaele->item(i)->setCheckState(Qt::Checked);
        for (int i = 0; i < Check_Tempkurve->count(); ++i)
            Check_Tempkurve->item(i)->setCheckState(Qt::Checked);
    }
    ChannelSelected.fill(true);
    // The memo must match the two checks just set, or the next itemChanged would count as a click.
    m_tempkurveMemo = {true, true};

    m_charts->setUpSeries();
    // Series are bound only after setUpSeries has created them.
    bindSeries();
}

void TCurveCapture::bindSeries()
{
    m_charts->copySeries(Ser_TFalling, Ser_TRising, Ser_Vge);
}

void TCurveCapture::ReadSettings()
{
    // Each key falls back to the editor's current value, so a missing key keeps what the
    // "Eingaben" step set.
    ED_VKMin->setValue(IniReadFloat(kReadSection, QStringLiteral("VGethkurve_min"), ED_VKMin->value()));
    ED_VKMAx->setValue(IniReadFloat(kReadSection, QStringLiteral("VGethkurve_max"), ED_VKMAx->value()));
    // Zero steps would make the stand return just the two end points: the key's default is 1 step
    // unless the "Eingaben" step gave the editor a real one.
    ED_VkSchritte->setValue(IniReadInteger(kReadSection, QStringLiteral("VGethkurve_Schritte"),
                                           std::max(1, ED_VkSchritte->value())));
    // One stored switch drives both recording and display; the default is logarithmic.
    const bool log = IniReadBool(kReadSection, QStringLiteral("VGethKurve_log"), true);
    Check_VKLog_aufnahme->setChecked(log);
    check_VKLog_darstellung->setChecked(log);
    const std::pair<TCurrencyEdit *, const char *> keys[] = {
        {ED_TKStart, "Eichkurve_Start"},       {ED_TKInc, "Eichkurve_Inc"},
        {ED_TKEnde, "Eichkurve_Stop"},         {Ed_Tau, "Eichkurve_TAU_s"},
        {ED_Messstrom, "Eichkurve_Messstrom"}, {Ed_Vgate, "Eichkurve_VGate"},
        {ed_VgateOff, "Eichkurve_VGateOff"}};
    // The default is the current entered value, so a missing key keeps the unrounded value too.
    for (const auto &[edit, key] : keys)
        setEnteredValue(edit, IniReadFloat(kReadSection, QString::fromLatin1(key), enteredValue(edit)));
    // Called directly, because setChecked emits toggled only when the state changes.
    ApplyTransferLogAxis();
}

// ---- starts ----

bool TCurveCapture::checkIndex(const QString &orderNumber, int kind, QSpinBox *spin)
{
    const QString name = CurveFileName(orderNumber, kind, spin->value());
    // An empty file name is treated as "no curve stored", so the start goes ahead with the current
    // index.
    if (name.isEmpty() || !QFile::exists(name))
        return true;
    const bool newIndex = AskNewIndex ? AskNewIndex() : AskCurveIndexWarning(m_dialogParent);
    // The question runs its own event loop: the window may have closed meanwhile.
    if (ending())
        return false;
    // Overwrite chosen: the start goes ahead with the same index.
    if (!newIndex)
        return true;
    // The next free index above, then from the start again: stored curves are never overwritten
    // unless the operator said so.
    const int start = spin->value();
    const int span = spin->maximum();
    for (int step = 1; step < span; ++step) {
        // The search wraps past the maximum and visits every index but the start one. For example,
        // start 5 and maximum 999 give 6 … 999, then 1 … 4 (step 998 gives (5-1+998)%999+1 = 4).
        const int index = (start - 1 + step) % span + 1;
        // Indices below the spin's minimum are passed over, so the wrap never sets a value the
        // spin would clamp.
        if (index < spin->minimum())
            continue;
        if (!QFile::exists(CurveFileName(orderNumber, kind, index))) {
            setIndex(spin, index);
            return true;
        }
    }
    ShowError(NoFreeIndexText());
    return false;
}

void TCurveCapture::setIndex(QSpinBox *spin, int value)
{
    // The capture empties the series right after; reloading the new (free) index would only flicker.
    const QSignalBlocker block(spin);
    spin->setValue(value);
}

void TCurveCapture::Start_TK_Click()
{
    // A copy of the order is taken here and used for the command and the index check.
    if (ending())
        return;
    // The order as it is now: a status reply handled during a wait below may clear or replace it.
    const TVersuchskopf order = CurrentOrder;
    // With no order loaded (key 0) the click does nothing, without any message.
    if (order.AUFTRAGKEY == 0)
        return;
    const bool rising = check_TK_steigend->isChecked();
    const bool falling = Check_TK_Abfallend->isChecked();
    if (!rising && !falling) {
        ShowInfo(QStringLiteral("wengistens 1 Methode (steigend/abfallend) muss gewählt sein"), false, 0);
        return;
    }
    TTempCurveParams params;
    // The temperatures use the entered values, so the command gets what was typed, not the rounded
    // display.
    params.StartTemp = enteredValue(ED_TKStart);
    params.StepTemp = enteredValue(ED_TKInc);
    params.EndTemp = enteredValue(ED_TKEnde);
    params.TauSeconds = Ed_Tau->value();
    params.MeasuringCurrentMa = ED_Messstrom->value();
    params.GateMv = Ed_Vgate->value();
    params.GateOffMv = ed_VgateOff->value();
    params.Rising = rising;
    params.Falling = falling;
    // No command means the order's device type is refused; the panel is used only when the window
    // provided one.
    const std::optional<QString> command = TempCurveCommand(order, params);
    if (!command) {
        if (ShowErrorPanel)
            ShowErrorPanel(DeviceTypeRefusalText(order.BAUTEILTYP));
        return;
    }
    // With both directions the rising curve comes first.
    const int mode = rising ? 2 : 1;
    // The index is checked before anything changes, so a declined start leaves the mode and the
    // charts as they were.
    if (!checkIndex(order.VERSUCHSNR, mode, TK_Index))
        return;

    // Set before the sends, so replies that arrive during them go to this curve.
    CurveMode() = mode;
    ClearTempSeries();
    ClearCurves();

    if (!sendCapture(*command, TK_Index))
        return;

    // Written only after a successful send; these are the values as the editors show them.
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_Start"), 2, ED_TKStart->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_Inc"), 2, ED_TKInc->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_Stop"), 2, ED_TKEnde->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_TAU_s"), 2, Ed_Tau->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_Messstrom"), 2, ED_Messstrom->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_VGate"), 2, Ed_Vgate->value());
    IniWriteFloat(kWriteSection, QStringLiteral("Eichkurve_VGateOff"), 2, ed_VgateOff->value());
}

void TCurveCapture::Start_VK_Click()
{
    if (ending())
        return;
    const TVersuchskopf order = CurrentOrder;
    // Same order rule as the temperature start.
    if (order.AUFTRAGKEY == 0)
        return;
    TTransferCurveParams params;
    params.MinCurrentUa = ED_VKMin->value();
    params.MaxCurrentUa = ED_VKMAx->value();
    params.Steps = ED_VkSchritte->value();
    params.Logarithmic = Check_VKLog_aufnahme->isChecked();
    const std::optional<QString> command = TransferCurveCommand(order, params);
    if (!command) {
        if (ShowErrorPanel)
            ShowErrorPanel(DeviceTypeRefusalText(order.BAUTEILTYP));
        return;
    }
    // Kind 3 is the transfer curve's file kind, the same value CurveMode gets below.
    if (!checkIndex(order.VERSUCHSNR, 3, VK_Index))
        return;

    ClearTransferSeries();
    ClearCurves();
    CurveMode() = 3;

    if (!sendCapture(*command, VK_Index))
        return;

    IniWriteFloat(kWriteSection, QStringLiteral("VGethkurve_min"), 2, ED_VKMin->value());
    IniWriteFloat(kWriteSection, QStringLiteral("VGethkurve_max"), 2, ED_VKMAx->value());
    IniWriteInteger(kWriteSection, QStringLiteral("VGethkurve_Schritte"), ED_VkSchritte->value());
    IniWriteBool(kWriteSection, QStringLiteral("VGethKurve_log"), Check_VKLog_aufnahme->isChecked());
}

// ---- loading and drawing ----

void TCurveCapture::IndexChange()
{
    // Both indices are reloaded, whichever spin changed.
    LoadCurveFiles();
}

void TCurveCapture::LoadCurveFiles()
{
    if (ending())
        return;
    // The log axis is applied even when loading is skipped below.
    ApplyTransferLogAxis();
    // While the stand captures, the store holds that curve's points and every reply rewrites its file
    // from them: a file loaded now would end up in the running capture's file.
    if (CurveMode() != 0)
        return;
    TCurveLoadOptions options;
    // A capture of the falling curve alone writes no rising file, and its curves must still show.
    options.MissingTempFileEmptiesOwnKindOnly = true;
    options.Draw = drawOptions();
    // A bad file only shows an error; the remaining files still load.
    options.BadFile = [](const QString &text) { ShowError(text); };
    m_charts->loadCurveFiles(CurrentOrderNumber, TK_Index->value(), VK_Index->value(), options);
}

TCurveDrawOptions TCurveCapture::drawOptions() const
{
    TCurveDrawOptions o;
    o.OnlyUsedChannels = true;
    // Points at the member array, so the charts always see the current channel choice.
    o.Selection = &ChannelSelected;
    return o;
}

// kind is passed through to the charts unchanged.
void TCurveCapture::DrawTempSeries(int kind)
{
    if (!ending())
        m_charts->drawTempSeries(kind, drawOptions());
}

void TCurveCapture::DrawTransferSeries()
{
    if (!ending())
        m_charts->drawTransferSeries(drawOptions());
}

void TCurveCapture::ClearTempSeries()
{
    m_charts->clearTempSeries();
}

void TCurveCapture::ClearTransferSeries()
{
    m_charts->clearTransferSeries();
}

bool TCurveCapture::tempCurveChecked(int row) const
{
    const QListWidgetItem *item = Check_Tempkurve->item(row);
    return item && item->checkState() == Qt::Checked;
}

void TCurveCapture::UpdateSeriesVisibility()
{
    // Only m_stopped is checked here, not ProgramClosing.
    if (!m_stopped)
        m_charts->applySelection(ChannelSelected, tempCurveChecked(0), tempCurveChecked(1));
}

void TCurveCapture::RefreshTempChart()
{
    if (!ending())
        TK_chart->refresh();
}

// The axis follows the display switch, not the recording switch.
void TCurveCapture::ApplyTransferLogAxis()
{
    if (!m_stopped)
        m_charts->setTransferLogarithmic(check_VKLog_darstellung->isChecked());
}

void TCurveCapture::RefreshTransferChart()
{
    if (ending())
        return;
    ApplyTransferLogAxis();
    VK_Chart->refresh();
}

void TCurveCapture::Check_VKLog_Darstellungchange()
{
    ApplyTransferLogAxis();
}

int TCurveCapture::TempCurveIndex() const
{
    return TK_Index->value();
}

int TCurveCapture::TransferCurveIndex() const
{
    return VK_Index->value();
}

// Each call clears the check of the direction just finished. With both checked, the first call
// unchecks rising and returns true (falling follows); the second call unchecks falling and returns
// false.
bool TCurveCapture::CompleteTempCurveChecks()
{
    if (check_TK_steigend->isChecked())
        check_TK_steigend->setChecked(false);
    else
        Check_TK_Abfallend->setChecked(false);
    return Check_TK_Abfallend->isChecked();
}

// ---- channel panel ----

void TCurveCapture::kanaeleChanged()
{
    // Forwards only when some check differs from ChannelSelected; list row i is channel i+1.
    for (int i = 0; i < Kanaele->count() && i < ChannelCount; ++i)
        if ((Kanaele->item(i)->checkState() == Qt::Checked) != ChannelSelected[size_t(i + 1)]) {
            KanaeleClickCheck();
            return;
        }
}

void TCurveCapture::tempkurveChanged()
{
    const std::array<bool, 2> now{{tempCurveChecked(0), tempCurveChecked(1)}};
    // Unchanged checks mean only flags changed, so there is no click to handle.
    if (now == m_tempkurveMemo)
        return;
    m_tempkurveMemo = now;
    KanaeleClickCheck();
}

void TCurveCapture::KanaeleClickCheck()
{
    // -1 stays when no channel check differs, as when the call comes from the
    // temperature-direction list.
    int changed = -1;
    for (int i = 0; i < Kanaele->count() && i < ChannelCount; ++i)
        if ((Kanaele->item(i)->checkState() == Qt::Checked) != ChannelSelected[size_t(i + 1)])
            changed = i; // the last one wins
    // Toggle mode inverts the others. If the changed channel is now checked, every other channel
    // is unchecked, which isolates it; if it is unchecked, every other channel is checked.
    // Disabled items change too.
    if (togglemode->isChecked() && changed >= 0) {
        const bool others = Kanaele->item(changed)->checkState() != Qt::Checked;
        const QSignalBlocker block(Kanaele);
        for (int i = 0; i < Kanaele->count(); ++i)
            if (i != changed)
                Kanaele->item(i)->setCheckState(others ? Qt::Checked : Qt::Unchecked);
    }
    takeChannelChoice();
}

void TCurveCapture::takeChannelChoice()
{
    // Slot 0 of ChannelSelected is never written here.
    for (int i = 0; i < Kanaele->count() && i < ChannelCount; ++i)
        ChannelSelected[size_t(i + 1)] = Kanaele->item(i)->checkState() == Qt::Checked;
    UpdateSeriesVisibility();
}

void TCurveCapture::setAllChannels(bool on)
{
    {
        // Disabled items (channels the order does not use) change too.
        const QSignalBlocker block(Kanaele);
        for (int i = 0; i < Kanaele->count(); ++i)
            Kanaele->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    takeChannelChoice();
}

void TCurveCapture::Button4Click()
{
    setAllChannels(true);
}

void TCurveCapture::Button3Click()
{
    setAllChannels(false);
}

void TCurveCapture::Check_TempkurveClick()
{
    UpdateSeriesVisibility();
}

// ---- chart editor ----

void TCurveCapture::ChartDblClick(ChartView *chart)
{
    // A null chart is ignored.
    if (ending() || !chart)
        return;
    QString error;
    // The editor runs modally on the dialog parent. The error is shown only when it failed and the
    // window is still open; the message includes the chart's definition path and the error text.
    if (!m_charts->editChart(chart, m_dialogParent, &error) && !ending())
        ShowError(QStringLiteral("Chartdatei kann nicht geschrieben werden: ") + chart->definitionPath() +
                  QStringLiteral(" (") + error + QLatin1Char(')'));
}

// ---- tabs ----

void TCurveCapture::TAB_ZARVShow(QWidget *sheet)
{
    // The channel panel shows only on the two curve tabs.
    DUT_Panel->setVisible(false);
    LastTabSheet = sheet;
}

void TCurveCapture::TAB_TKShow()
{
    DUT_Panel->setVisible(true);
    Lab_tempkurvenauswahl->setVisible(true);
    Check_Tempkurve->setVisible(true);
    LastTabSheet = TAB_TK;
}

void TCurveCapture::TAB_VKShow()
{
    DUT_Panel->setVisible(true);
    // The temperature-direction list belongs to the temperature page only.
    Lab_tempkurvenauswahl->setVisible(false);
    Check_Tempkurve->setVisible(false);
    LastTabSheet = TAB_VK;
}

void TCurveCapture::Tab_LoggingShow(QWidget *sheet)
{
    DUT_Panel->setVisible(false);
    LastTabSheet = sheet;
}

// ---- closing ----

void TCurveCapture::FormClose()
{
    // Stops drawing first, so handlers still on the stack stop touching the charts.
    m_stopped = true;
    // The arrays drop their copies of the series pointers before the chart set is cleared.
    Ser_TFalling.fill(nullptr);
    Ser_TRising.fill(nullptr);
    Ser_Vge.fill(nullptr);
    m_charts->clear();
}
