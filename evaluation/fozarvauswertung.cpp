#include "fozarvauswertung.h"

#include "chartcolor.h"
#include "curvecharts.h"
#include "dbfieldlink.h"
#include "errguard.h"
#include "formevents.h"
#include "messagebox.h"
#include "msgsink.h"
#include "namedwidgets.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString FormName = QStringLiteral("ZARVAuswertung");

// Clicks and ticks are window messages: what the database refuses is shown in the standard message box
// and the window stays usable. The log keeps each text once, not once per click on a dead connection.
template <typename F> void guarded(F &&f)
{
    try {
        f();
    } catch (...) {
        NoteSwallowedError("FOZARVAuswertung");
        try {
            ShowMessageBox(CurrentErrorText(), TMsgIcon::Warning);
        } catch (...) {
            NoteSwallowedError("FOZARVAuswertung message");
        }
    }
}

// A header field shows the start of its value, as a value is read; one that does not fit shows the whole
// of it as a hint. (An editor scrolls to the end of a text it is given.)
class THeaderFieldView : public QObject
{
public:
    explicit THeaderFieldView(QLineEdit *edit) : QObject(edit), m_edit(edit)
    {
        connect(edit, &QLineEdit::textChanged, this, [this] { update(); });
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            update();
        return QObject::eventFilter(watched, event);
    }

private:
    void update()
    {
        m_edit->setCursorPosition(0);
        QStyleOptionFrame option;
        option.initFrom(m_edit);
        option.lineWidth = m_edit->hasFrame()
                               ? m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_edit)
                               : 0;
        const QRect room = m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_edit) -
                           m_edit->textMargins();
        // the editor keeps two pixels on either side of its text
        const bool cut = m_edit->fontMetrics().horizontalAdvance(m_edit->text()) > room.width() - 4;
        m_edit->setToolTip(cut ? m_edit->text() : QString());
    }

    QLineEdit *m_edit;
};

QLineEdit *headerEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setEnabled(false);
    new THeaderFieldView(e);
    return e;
}

QListWidget *checkList(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
        item->setSizeHint(QSize(60, 20));
    }
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFixedHeight(int(items.size()) * 20 + 2 * list->frameWidth() + 4);
    return list;
}

// A heading of the selection panel: on one line, in the window's own font (a bold one would not fit
// the panel's width with the fonts of this platform).
QLabel *caption(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QLabel *boldLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

TFOZARVAuswertung::TFOZARVAuswertung(const TEvaluationHooks &hooks, QWidget *parent)
    : QWidget(parent), m_hooks(hooks)
{
    setObjectName(QStringLiteral("FOZARVAuswertung"));
    setMinimumSize(800, 600);
    buildLayout();
    new TFormKeys(
        this, {Qt::Key_End, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3},
        [this](int key) {
            bool consumed = true;
            guarded([&] { consumed = FormKeyDown(key); });
            return consumed;
        },
        [this] { return !m_closed; });
    new TFormActivation(
        this, [this] { guarded([this] { FormActivate(); }); }, [this] { return FirstActivation; });
    guarded([this] { FormCreate(); });
}

TFOZARVAuswertung::~TFOZARVAuswertung()
{
    m_closed = true;
}

bool TFOZARVAuswertung::ending() const
{
    return ProgramClosing || m_closed;
}

// ---- layout ----

void TFOZARVAuswertung::buildLayout()
{
    auto *h = new QHBoxLayout(this);
    // The panels' frames part them; at the smallest width the tab bar needs every pixel beside them for
    // the three captions.
    h->setContentsMargins(1, 1, 1, 1);
    h->setSpacing(0);
    buildLeftPanel();
    buildSelectionPanel();
    h->addWidget(PanelLinks);
    h->addWidget(Panel3);

    Tab_Control = new QTabWidget(this);
    Tab_Control->setObjectName(QStringLiteral("Tab_Control"));
    TAB_ZARV = new QWidget;
    TAB_ZARV->setObjectName(QStringLiteral("TAB_ZARV"));
    Tab_Control->addTab(TAB_ZARV, QStringLiteral("ZARV (F1)"));
    buildStackedCharts();
    // Only the temperature chart pans (right mouse button); the other two follow it by time, as a zoom.
    Chart_T->setPanningAllowed(true);
    connect(Chart_T, &ChartView::panned, this, [this] { charts_Zoom(Chart_T); });
    buildCurvePages();
    Tab_Control->addTab(TAB_TK, QStringLiteral("Temperatur - Kennlinie (F2)"));
    Tab_Control->addTab(TAB_VK, QStringLiteral("Übertragungs - Kennlinie (F3)"));
    h->addWidget(Tab_Control, 1);
    connect(Tab_Control, &QTabWidget::currentChanged, this, [this](int index) { tabShown(index); });
    TAB_ZARV->installEventFilter(this);
}

void TFOZARVAuswertung::buildLeftPanel()
{
    PanelLinks = new QFrame(this);
    PanelLinks->setObjectName(QStringLiteral("PanelLinks"));
    PanelLinks->setFrameShape(QFrame::StyledPanel);
    PanelLinks->setFixedWidth(190);
    auto *v = new QVBoxLayout(PanelLinks);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(2);
    BitBtn1 = makeButton(PanelLinks, QStringLiteral("BitBtn1"), QStringLiteral("Auswertung schließen"));
    v->addWidget(BitBtn1);
    v->addSpacing(6);
    v->addWidget(boldLabel(PanelLinks, QStringLiteral("Label_Versuch"), QStringLiteral("Versuch")));
    LookupAuftrag = new QComboBox(PanelLinks);
    LookupAuftrag->setObjectName(QStringLiteral("LookupAuftrag"));
    LookupAuftrag->setEditable(true);
    LookupAuftrag->setInsertPolicy(QComboBox::NoInsert);
    LookupAuftrag->setMaxVisibleItems(20);
    v->addWidget(LookupAuftrag);
    v->addSpacing(6);

    auto row = [&](const QString &caption, QWidget *editor) {
        auto *l = new QLabel(caption, PanelLinks);
        v->addWidget(l);
        v->addWidget(editor);
        return l;
    };
    dxDBEdit1 = headerEdit(PanelLinks, QStringLiteral("dxDBEdit1"));
    row(QStringLiteral("Bauteil"), dxDBEdit1);
    anz_Bauteilart = headerEdit(PanelLinks, QStringLiteral("anz_Bauteilart"));
    row(QStringLiteral("Bauteilart"), anz_Bauteilart);
    Bediener = headerEdit(PanelLinks, QStringLiteral("Bediener"));
    row(QStringLiteral("Bediener"), Bediener);
    Datum = headerEdit(PanelLinks, QStringLiteral("Datum"));
    row(QStringLiteral("Testbeginn"), Datum);
    auto *rest = new QGridLayout;
    Rest_pos = headerEdit(PanelLinks, QStringLiteral("Rest_pos"));
    Rest_NEG = headerEdit(PanelLinks, QStringLiteral("Rest_NEG"));
    rest->addWidget(new QLabel(QStringLiteral("Restdauer 1.Phase"), PanelLinks), 0, 0);
    rest->addWidget(Rest_pos, 1, 0);
    rest->addWidget(new QLabel(QStringLiteral("2.Phase"), PanelLinks), 0, 1);
    rest->addWidget(Rest_NEG, 1, 1);
    v->addLayout(rest);
    dxDBEdit2 = headerEdit(PanelLinks, QStringLiteral("dxDBEdit2"));
    row(QStringLiteral("Status"), dxDBEdit2);
    auto *limits = new QGridLayout;
    ED_U_SOLL = headerEdit(PanelLinks, QStringLiteral("ED_U_SOLL"));
    ED_T_SOLL = headerEdit(PanelLinks, QStringLiteral("ED_T_SOLL"));
    Ed_I_MAX_pos = headerEdit(PanelLinks, QStringLiteral("Ed_I_MAX_pos"));
    ED_I_MAX_NEG = headerEdit(PanelLinks, QStringLiteral("ED_I_MAX_NEG"));
    limits->addWidget(new QLabel(QStringLiteral("U soll"), PanelLinks), 0, 0);
    limits->addWidget(new QLabel(QStringLiteral("T soll"), PanelLinks), 0, 1);
    limits->addWidget(ED_U_SOLL, 1, 0);
    limits->addWidget(ED_T_SOLL, 1, 1);
    limits->addWidget(new QLabel(QStringLiteral("I max 1.Phase"), PanelLinks), 2, 0);
    limits->addWidget(new QLabel(QStringLiteral("I max 2.Phase"), PanelLinks), 2, 1);
    limits->addWidget(Ed_I_MAX_pos, 3, 0);
    limits->addWidget(ED_I_MAX_NEG, 3, 1);
    v->addLayout(limits);
    ED_T_MAX = headerEdit(PanelLinks, QStringLiteral("ED_T_MAX"));
    ED_T_MAX->hide();
    v->addWidget(new QLabel(QStringLiteral("Kommentar"), PanelLinks));
    Kommentar = new QPlainTextEdit(PanelLinks);
    Kommentar->setObjectName(QStringLiteral("Kommentar"));
    // enabled for scrolling; the window never writes to the orders table
    Kommentar->setReadOnly(true);
    v->addWidget(Kommentar, 1);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(); }); });
    // A chosen entry counts, not every keystroke: the popup's choice, or Enter in the editor.
    connect(LookupAuftrag, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { choose(LookupAuftrag->itemText(index)); }); });
    connect(LookupAuftrag->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { guarded([this] { pickListReturn(); }); });
}

void TFOZARVAuswertung::buildSelectionPanel()
{
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto *v = new QVBoxLayout(Panel3);
    v->setContentsMargins(2, 4, 2, 4);
    v->setSpacing(3);
    BtnRohdaten = makeButton(Panel3, QStringLiteral("BtnRohdaten"), QStringLiteral("Rohdaten"));
    BtnRefresh = makeButton(Panel3, QStringLiteral("BtnRefresh"), QStringLiteral("aktualisieren"));
    BtnRohdaten->setEnabled(false);
    BtnRefresh->setEnabled(false);
    v->addWidget(BtnRohdaten);
    v->addWidget(BtnRefresh);
    v->addSpacing(8);
    v->addWidget(caption(Panel3, QStringLiteral("Lab_AuswahlPruefling"), QStringLiteral("Auswahl Prüfling")));

    Kanaele = CreateChannelList(Panel3, 52);
    v->addWidget(Kanaele);
    Button4 = makeButton(Panel3, QStringLiteral("Button4"), QStringLiteral("Alle &ein"));
    togglemode = new QCheckBox(QStringLiteral("toggle"), Panel3);
    togglemode->setObjectName(QStringLiteral("togglemode"));
    Button3 = makeButton(Panel3, QStringLiteral("Button3"), QStringLiteral("Alle &aus"));
    v->addWidget(Button4);
    v->addWidget(togglemode);
    v->addWidget(Button3);
    v->addSpacing(8);
    Lab_ZARVAuswahl =
        caption(Panel3, QStringLiteral("Lab_ZARVAuswahl"), QStringLiteral("Auswahl ZARV Kurve"));
    v->addWidget(Lab_ZARVAuswahl);
    ZARV_Kurven = checkList(Panel3, QStringLiteral("ZARV_Kurven"),
                            {QStringLiteral("U1,2"), QStringLiteral("Temp"), QStringLiteral("I1-18")});
    v->addWidget(ZARV_Kurven);
    Lab_AuswahlTempkurven =
        caption(Panel3, QStringLiteral("Lab_AuswahlTempkurven"), QStringLiteral("Auswahl Temp.Kurve"));
    v->addWidget(Lab_AuswahlTempkurven);
    Check_Tempkurve = checkList(Panel3, QStringLiteral("Check_Tempkurve"),
                                {QStringLiteral("steigend"), QStringLiteral("abfallend")});
    v->addWidget(Check_Tempkurve);
    v->addStretch();
    // The panel keeps its designed 130 pixels where its texts fit in them; a wider font widens it just
    // enough, so that no caption is cut or broken into two lines. The tab captions beside it still fit
    // at the window's smallest width.
    int widest = 0;
    for (QWidget *w : Panel3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel *>(w) || qobject_cast<QPushButton *>(w) || qobject_cast<QCheckBox *>(w))
            widest = std::max(widest, w->sizeHint().width());
    const QMargins m = v->contentsMargins();
    Panel3->setFixedWidth(std::max(130, widest + m.left() + m.right() + 2 * Panel3->frameWidth()));

    connect(BtnRohdaten, &QPushButton::clicked, this, [this] { guarded([this] { BtnRohdatenClick(); }); });
    connect(BtnRefresh, &QPushButton::clicked, this, [this] { guarded([this] { BtnRefreshClick(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
    // itemChanged also comes for a change of an item's flags (a channel enabled for the run): only a
    // changed tick is a click, which the handlers find out by comparing with their memo.
    connect(Kanaele, &QListWidget::itemChanged, this, [this] { guarded([this] { KanaeleClickCheck(); }); });
    connect(Check_Tempkurve, &QListWidget::itemChanged, this,
            [this] { guarded([this] { KanaeleClickCheck(); }); });
    connect(ZARV_Kurven, &QListWidget::itemChanged, this,
            [this] { guarded([this] { ZARV_KurvenClickCheck(); }); });
}

// ---- creation ----

void TFOZARVAuswertung::FormCreate()
{
    // The chart editor is our own and speaks German already.
    IniOpen();
    HeaderInfoExt = IniReadString(QStringLiteral("ZARVAusw"), QStringLiteral("Headerinfo_Fileext"),
                                  QStringLiteral(".txt"));
    setWindowTitle(Produkinfo);
    FirstActivation = true;
    Settings.ZeitspempelChanged = false;
    {
        const QSignalBlocker b1(ZARV_Kurven), b2(Kanaele), b3(Check_Tempkurve);
        for (QListWidget *list : {ZARV_Kurven, Kanaele, Check_Tempkurve})
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(Qt::Checked);
    }
    ChannelSelected.fill(true);
    StackedCharts = {Chart_U, Chart_T, chart_I};
    // one moment at one x in all three, whatever the widths of their value labels
    ChartView::shareLeftEdge({Chart_U, Chart_T, chart_I});
    for (ChartView *c : StackedCharts)
        c->bottomAxis()->setDateTimeFormat(QStringLiteral("dd.mm hh:mm"));
    for (int j = 0; j < 3; ++j) {
        SettingsAxes[size_t(2 * j + 1)] = StackedCharts[size_t(j)]->customAxis(0);
        SettingsAxes[size_t(2 * j + 2)] = StackedCharts[size_t(j)]->customAxis(1);
    }
    {
        // the settings must not reach the window's handlers while they are read
        const QSignalBlocker b(ZARV_Kurven);
        LoadChartSettings();
    }
    for (int i = 1; i <= ChannelCount; ++i) {
        ChartSeries *s = SeriesI[size_t(i)];
        s->setStairs(Settings.StufenAnzeige);
        s->setInvertedStairs(Settings.StufenInvertiert);
        s->setColor(ChartColorFromTColor(Settings.FarbeI));
    }
    createCurveSeries();
    for (ChartSeries *s : {Ser_Temp, Ser_U1, Ser_U2}) {
        s->setStairs(Settings.StufenAnzeige);
        s->setInvertedStairs(Settings.StufenInvertiert);
    }
    Ser_Temp->setColor(ChartColorFromTColor(Settings.FarbeT));
    Ser_U1->setColor(ChartColorFromTColor(Settings.FarbeU));
    Ser_U2->setColor(ChartColorFromTColor(Settings.FarbeU));
    ReadKurvenSelection();
    ApplyCurveSelection();
    IniClose();
    Tab_Control->setCurrentWidget(TAB_ZARV);
    TAB_ZARVShow();
}

void TFOZARVAuswertung::DataModuleReady()
{
    m_module = DMZARV;
    if (!m_module)
        return;
    TDataset &orders = m_module->Auftraege;
    connect(&orders, &TDataset::opened, this, [this] { fillOrderList(); });
    connect(&orders, &TDataset::rowsReset, this, [this] { fillOrderList(); });
    connect(&orders, &TDataset::closed, this, [this] { showHeader(); });
    connect(&orders, &TDataset::currentChanged, this, [this] { showHeader(); });
    connect(&orders, &TDataset::rowChanged, this, [this] { showHeader(); });
    connect(&m_module->DsAuftraganzeige, &TDataSource::enabledChanged, this, [this] { showHeader(); });
    // The header editors show the current row of the orders dataset; the window never writes to it.
    struct TBinding
    {
        QWidget *Editor;
        const char *Field;
        const char *Format;
    };
    const TBinding bindings[] = {{dxDBEdit1, "TEILENR", ""},
                                 {Bediener, "BEDIENER", ""},
                                 {Datum, "DATUM", "dd.mm.yyyy"},
                                 {Rest_pos, "RESTZEIT_POS", ",0.00 h"},
                                 {Rest_NEG, "RESTZEIT_NEG", ",0.00 h"},
                                 {dxDBEdit2, "STATUS", ""},
                                 {ED_U_SOLL, "U_SOLL", ",0.0 V"},
                                 {ED_T_SOLL, "T_SOLL", ",0.0 °C"},
                                 {Ed_I_MAX_pos, "I_MAX_POS", ",0.000 µA"},
                                 {ED_I_MAX_NEG, "I_MAX_NEG", ",0.000 µA"},
                                 {ED_T_MAX, "T_MAX", ",0.0 °C"},
                                 {Kommentar, "KOMMENTAR", ""}};
    for (const TBinding &b : bindings) {
        auto *link = new TDBFieldLink(&m_module->DsAuftraganzeige, QString::fromLatin1(b.Field), b.Editor);
        link->setReadOnly(true);
        link->setNullText(QString());
        if (*b.Format)
            link->setDisplayFormat(QString::fromUtf8(b.Format));
    }
    fillOrderList();
    showHeader();
}

// ---- activation, size, keys ----

void TFOZARVAuswertung::PrepareFirstPaint()
{
    if (FirstActivation && isVisible() && !ending())
        guarded([this] { ArrangeCharts(); });
}

void TFOZARVAuswertung::FormActivate()
{
    if (ending() || !FirstActivation)
        return;
    ArrangeCharts();
    FirstActivation = false;
    applyBounds();
}

// The stored bounds, once. Given before the window is first shown, so the window and its charts are laid
// out and drawn at their size once, not at a default size first (each chart resize renders it anew).
void TFOZARVAuswertung::applyBounds()
{
    if (m_boundsApplied)
        return;
    m_boundsApplied = true;
    const TRect r = ReadFormBounds(FormName);
    setGeometry(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
    if (r.Top == 0)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TFOZARVAuswertung::setVisible(bool visible)
{
    if (visible && !isVisible() && FirstActivation && !ending())
        guarded([this] { applyBounds(); });
    QWidget::setVisible(visible);
}

void TFOZARVAuswertung::FormResize()
{
    if (!ProgramClosing)
        arrangeSoon();
}

// Sizes come in bursts while the window and its page are laid out (the window's, then the page's, the
// page's first at an old size): the charts take the last, and each is drawn once at it.
void TFOZARVAuswertung::arrangeSoon()
{
    if (m_arrangePending)
        return;
    m_arrangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_arrangePending && !ProgramClosing)
                guarded([this] { ArrangeCharts(); });
        },
        Qt::QueuedConnection);
}

void TFOZARVAuswertung::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded([this] { FormResize(); });
}

bool TFOZARVAuswertung::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == TAB_ZARV && (type == QEvent::Resize || type == QEvent::Show)) {
        // the page gets its size after the window's own resize: the charts follow the page
        if (type == QEvent::Resize || m_arrangeWhenShown)
            guarded([this] { FormResize(); });
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

bool TFOZARVAuswertung::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_End:
        CloseAuswertung();
        return true;
    case Qt::Key_F1:
        Tab_Control->setCurrentWidget(TAB_ZARV);
        return true;
    case Qt::Key_F2:
        Tab_Control->setCurrentWidget(TAB_TK);
        return true;
    case Qt::Key_F3:
        Tab_Control->setCurrentWidget(TAB_VK);
        return true;
    default:
        return false;
    }
}

void TFOZARVAuswertung::tabShown(int index)
{
    QWidget *page = Tab_Control->widget(index);
    if (page == TAB_ZARV)
        TAB_ZARVShow();
    else if (page == TAB_TK)
        TAB_TKShow();
    else if (page == TAB_VK)
        TAB_VKShow();
}

// ---- closing ----

void TFOZARVAuswertung::CloseAuswertung()
{
    if (ProgramClosing)
        return;
    IniClose();
    ProgramClosing = true;
    if (m_module) {
        m_module->CloseAllDatasets();
        m_module->ZARVDB.disconnect();
    }
    QCoreApplication::processEvents();
    DelayMs(200);
    close();
}

bool TFOZARVAuswertung::FormCloseQuery()
{
    IniOpen();
    const QRect g = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    WriteFormBounds(FormName, TRect{g.left(), g.top(), g.right() + 1, g.bottom() + 1});
    if (!ProgramClosing)
        m_pickListDetached = true; // no further choice is processed while the program ends
    return true;
}

void TFOZARVAuswertung::FormClose()
{
    if (m_closed)
        return;
    SaveChartSettings();
    m_closed = true;
    Ser_TFalling.fill(nullptr);
    Ser_TRising.fill(nullptr);
    Ser_Vge.fill(nullptr);
    m_curves->clear();
}

void TFOZARVAuswertung::closeEvent(QCloseEvent *event)
{
    bool allowed = true;
    guarded([&] { allowed = FormCloseQuery(); });
    if (!allowed) {
        event->ignore();
        return;
    }
    guarded([this] { FormClose(); });
    event->accept();
}

// ---- chart settings ----

TChartSettingsHost TFOZARVAuswertung::SettingsHost() const
{
    TChartSettingsHost host;
    host.StackedCharts = StackedCharts;
    for (size_t i = 0; i < host.SettingsAxes.size(); ++i)
        host.SettingsAxes[i] = SettingsAxes[i + 1];
    host.ZARV_Kurven = ZARV_Kurven;
    return host;
}

void TFOZARVAuswertung::LoadChartSettings()
{
    ::LoadChartSettings(Settings, SettingsHost());
}

void TFOZARVAuswertung::SaveChartSettings()
{
    ::SaveChartSettings(Settings, SettingsHost());
}
