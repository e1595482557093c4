// The widgets of the client window, top to bottom: status strip, test conditions, order strip, tabs;
// the channel panel at the right and the error panel floating over the tabs.

#include "curvecapture.h"
#include "foanlagenstatus.h"
#include "namedwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// The font is always "Liberation Sans" at a pixel size, not a point size, so it keeps the same
// size in pixels on every screen.
QFont uiFont(int pixelSize, bool bold = false)
{
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A display is a read-only line edit that takes no focus and is right-aligned. A width of 0 leaves
// its width to the layout.
QLineEdit *display(QWidget *parent, const QString &name, int width = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

// A channel caption: "18 [" + a device name of up to 20 characters + "]" over a display 100 pixels wide.
// It wraps at blanks and hyphens, and inside a name that has neither, over up to three lines.
class TChannelCaption : public QLabel
{
public:
    using QLabel::QLabel;
    // The caption always keeps room for three lines, whatever the text. This keeps all channel
    // displays in a row level.
    static constexpr int Lines = 3;
    QSize sizeHint() const override { return QSize(100, Lines * fontMetrics().lineSpacing() + 2); }
    // Returning sizeHint here stops layouts from shrinking the caption below three lines.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The text is drawn directly and aligned to the bottom. A short name therefore sits right
    // above its display, and TextWrapAnywhere breaks words that have no blank or hyphen.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The pen follows the enabled state, so a disabled caption uses the Disabled text colour.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(contentsRect(), int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextWrapAnywhere), text());
    }
};

// A QLabel paints no Window colour unless autoFillBackground is set.
void colourLabel(QLabel *label, const QColor &background, const QColor &text)
{
    QPalette p = label->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    label->setAutoFillBackground(true);
    label->setPalette(p);
}
} // namespace

// An outer row holds the main column, which takes all spare width, and the capture's channel panel
// on the right.
void TFoAnlagenstatus::buildLayout()
{
    // Children inherit the window's 13-pixel font unless they set their own.
    setFont(uiFont(13));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto *main = new QVBoxLayout;
    outer->addLayout(main, 1);

    buildStatusStrip();
    main->addWidget(Panel1);
    buildConditions();
    main->addWidget(Panel3);
    buildOrderStrip();
    main->addWidget(Panel4);

    Tab_Control = new QTabWidget(this);
    Tab_Control->setObjectName(QStringLiteral("Tab_Control"));
    // A stretch of 1 gives the tabs all spare height below the three strips.
    main->addWidget(Tab_Control, 1);
    buildRunTab();
    buildCurveTabs();
    buildLogTab();

    // This must run after buildCurveTabs, which creates m_curves.
    outer->addWidget(m_curves->DUT_Panel);
    // The error panel is created last, so it is the topmost child and paints over the tabs.
    buildErrorPanel();
}

void TFoAnlagenstatus::buildStatusStrip()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(Panel1);

    Uhrzeit = new QLabel(QStringLiteral("--:--"), Panel1);
    Uhrzeit->setObjectName(QStringLiteral("Uhrzeit"));
    Uhrzeit->setTextFormat(Qt::PlainText);
    Uhrzeit->setFont(uiFont(24, true));
    Uhrzeit->setAlignment(Qt::AlignCenter);
    Uhrzeit->setFixedWidth(110);
    {
        // The clock is green on black in every group, with a darker green for the disabled text.
        QPalette p = Uhrzeit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Window, Qt::black);
            p.setColor(group, QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
        }
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x00, 0x80, 0x00));
        Uhrzeit->setAutoFillBackground(true);
        Uhrzeit->setPalette(p);
    }
    // The clock starts disabled, so it shows the darker green until something enables it.
    Uhrzeit->setEnabled(false);
    row->addWidget(Uhrzeit);

    // The stand label starts as "OFFLINE" on silver, the same colour FormCreate sets again.
    AnlagenstatusLabel = new QLabel(QStringLiteral("OFFLINE"), Panel1);
    AnlagenstatusLabel->setObjectName(QStringLiteral("AnlagenstatusLabel"));
    AnlagenstatusLabel->setTextFormat(Qt::PlainText);
    AnlagenstatusLabel->setFont(uiFont(20, true));
    AnlagenstatusLabel->setAlignment(Qt::AlignCenter);
    AnlagenstatusLabel->setMinimumWidth(260);
    colourLabel(AnlagenstatusLabel, ToQColor(TLabelColour::Silver), Qt::black);
    row->addWidget(AnlagenstatusLabel);

    Versuchsstatus_label = new QLabel(Panel1);
    Versuchsstatus_label->setObjectName(QStringLiteral("Versuchsstatus_label"));
    Versuchsstatus_label->setTextFormat(Qt::PlainText); // stand error texts come from outside
    Versuchsstatus_label->setFont(uiFont(18, true));
    Versuchsstatus_label->setAlignment(Qt::AlignCenter);
    colourLabel(Versuchsstatus_label, ToQColor(TLabelColour::Silver), Qt::black);
    // The run-state label starts hidden. When shown, it takes the free width of the strip.
    Versuchsstatus_label->setVisible(false);
    row->addWidget(Versuchsstatus_label, 1);
    row->addStretch();

    EndeBtn = makeButton(Panel1, QStringLiteral("EndeBtn"), QStringLiteral("Ende"));
    EndeBtn->setFont(uiFont(16, true));
    EndeBtn->setMinimumSize(100, 36);
    row->addWidget(EndeBtn);
}

void TFoAnlagenstatus::buildConditions()
{
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *row = new QHBoxLayout(Panel3);
    row->setContentsMargins(0, 0, 0, 0);

    auto *stand = new QGroupBox(QStringLiteral("Testbedingungen Prüfstand"), Panel3);
    auto *sg = new QGridLayout(stand);
    Anz_TSoll = display(stand, QStringLiteral("Anz_TSoll"), 90);
    Anz_TIdle = display(stand, QStringLiteral("Anz_TIdle"), 90);
    addCaptioned(sg, 0, QStringLiteral("T<sub>soll</sub>"), Anz_TSoll);
    addCaptioned(sg, 1, QStringLiteral("T<sub>idle</sub>"), Anz_TIdle);
    row->addWidget(stand);

    auto *oven = new QGroupBox(QStringLiteral("Ofen"), Panel3);
    auto *og = new QGridLayout(oven);
    Anz_tofen = display(oven, QStringLiteral("Anz_tofen"), 90);
    // The oven status holds text rather than numbers, so it is left-aligned, wider, and starts
    // disabled.
    Anz_OfenStatus = display(oven, QStringLiteral("Anz_OfenStatus"), 220);
    Anz_OfenStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Anz_OfenStatus->setEnabled(false);
    addCaptioned(og, 0, QStringLiteral("Temperatur"), Anz_tofen);
    addCaptioned(og, 1, QStringLiteral("Status"), Anz_OfenStatus);
    row->addWidget(oven);

    auto *target = new QGroupBox(QStringLiteral("Vorgaben Temperatur"), Panel3);
    auto *tg = new QGridLayout(target);
    ANz_T_Soll = display(target, QStringLiteral("ANz_T_Soll"), 90);
    Anz_T_max = display(target, QStringLiteral("Anz_T_max"), 90);
    Lab_tempregelung = new QLabel(target);
    Lab_tempregelung->setObjectName(QStringLiteral("Lab_tempregelung"));
    Lab_tempregelung->setTextFormat(Qt::PlainText);
    addCaptioned(tg, 0, QStringLiteral("T<sub>soll</sub>"), ANz_T_Soll);
    addCaptioned(tg, 1, QStringLiteral("T<sub>max</sub>"), Anz_T_max);
    // The temperature-control label sits in the second row, beside T max.
    tg->addWidget(Lab_tempregelung, 1, 2);
    row->addWidget(target, 1);
}

void TFoAnlagenstatus::buildOrderStrip()
{
    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(Panel4);
    auto *label = new QLabel(QStringLiteral("Versuch"), Panel4);
    label->setFont(uiFont(16, true));
    row->addWidget(label);

    LookupAuftrag = new QComboBox(Panel4);
    LookupAuftrag->setObjectName(QStringLiteral("LookupAuftrag"));
    // The combo box is editable for typing. NoInsert keeps typed text from being added to the
    // list.
    LookupAuftrag->setEditable(true);
    LookupAuftrag->setInsertPolicy(QComboBox::NoInsert);
    LookupAuftrag->setMinimumWidth(240);
    LookupAuftrag->setFont(uiFont(16));
    row->addWidget(LookupAuftrag);

    Laden_Btn = makeButton(Panel4, QStringLiteral("Laden_Btn"), QStringLiteral("Versuch anmelden"),
                           QStringLiteral("Versuch in die Anlage übertragen"));
    Abmelden_Btn = makeButton(Panel4, QStringLiteral("Abmelden_Btn"), QStringLiteral("Versuch abmelden"),
                              QStringLiteral("Versuch abmelden, ggf. Datensätze vorher übernehmen"));
    STOP_Btn = makeButton(Panel4, QStringLiteral("STOP_Btn"), QStringLiteral("Anlage stoppen"),
                          QStringLiteral("Versuch stoppen"));
    for (QPushButton *b : {Laden_Btn, Abmelden_Btn, STOP_Btn}) {
        b->setMinimumHeight(32);
        row->addWidget(b);
    }
    row->addStretch();
}

void TFoAnlagenstatus::buildRunTab()
{
    // The tab page is created without a parent; addTab reparents it to the tab widget.
    TAB_ZARV = new QWidget;
    TAB_ZARV->setObjectName(QStringLiteral("TAB_ZARV"));
    Tab_Control->addTab(TAB_ZARV, QStringLiteral("ZARV - Modus (F1)"));
    auto *v = new QVBoxLayout(TAB_ZARV);

    auto *order = new QGridLayout;
    v->addLayout(order);
    // Each Item points at the member it fills. The loop below therefore creates the display and
    // stores it in its field.
    struct Item
    {
        QLineEdit **edit;
        const char *name;
        const char *caption;
        int row, column, width;
    };
    const Item items[] = {
        {&Anz_Versuchsnr, "Anz_Versuchsnr", "Aktueller Versuch", 0, 0, 200},
        {&Anz_Bauteil, "Anz_Bauteil", "Bauteil", 0, 1, 160},
        {&Anz_Bediener, "Anz_Bediener", "Bediener", 0, 2, 160},
        {&Anz_Datum, "Anz_Datum", "Testbeginn", 0, 3, 150},
        {&anz_Bauteilart, "anz_Bauteilart", "Bauteilart", 0, 4, 90},
        {&Anz_RestPos, "Anz_RestPos", "Restdauer 1.Phase", 2, 0, 120},
        {&Anz_RestNeg, "Anz_RestNeg", "Restdauer 2.Phase", 2, 1, 120},
        {&Anz_Restlaufzeit, "Anz_Restlaufzeit", "Restlaufzeit", 2, 2, 120},
        {&Anz_Interval, "Anz_Interval", "Speichern", 2, 3, 90},
        {&Anz_AnzDatensaetze, "Anz_AnzDatensaetze", "Datensätze", 2, 4, 90},
        {&U_SOLL, "U_SOLL", "U<sub>soll</sub>", 4, 0, 100},
        {&I_MAX_pos, "I_MAX_pos", "I<sub>max</sub> pos", 4, 1, 120},
        {&I_MAx_Neg, "I_MAx_Neg", "I<sub>max</sub> neg", 4, 2, 120},
    };
    // Each caption goes on the item's row and its display on the row below. Items at rows 0, 2 and
    // 4 thus fill grid rows 0 to 5.
    for (const Item &it : items) {
        *it.edit = display(TAB_ZARV, QString::fromLatin1(it.name), it.width);
        order->addWidget(makeCaption(TAB_ZARV, QString::fromUtf8(it.caption)), it.row, it.column);
        order->addWidget(*it.edit, it.row + 1, it.column);
    }
    // The text fields are left-aligned, while the numeric ones keep the right alignment from
    // display().
    Anz_Versuchsnr->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Anz_Bauteil->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Anz_Bediener->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Anz_Datum->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    anz_Bauteilart->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label6 = new QLabel(QStringLiteral("Einzelströme [µA]"), TAB_ZARV);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setTextFormat(Qt::PlainText);
    Label6->setFont(uiFont(14, true));
    v->addWidget(Label6);

    auto *channels = new QGridLayout;
    v->addLayout(channels);
    for (int n = 1; n <= ChannelCount; ++n) {
        auto *lab = new TChannelCaption(QString::number(n), TAB_ZARV);
        lab->setFixedWidth(100);
        lab->setFixedHeight(lab->sizeHint().height());
        // Caption names are zero-padded (lab01 to lab18), while display names are not (i1 to i18).
        lab->setObjectName(QStringLiteral("lab%1").arg(n, 2, 10, QLatin1Char('0')));
        lab->setTextFormat(Qt::PlainText); // device names come from the database
        ChannelLabels[size_t(n)] = lab;
        auto *edit = display(TAB_ZARV, QStringLiteral("i%1").arg(n), 100);
        ChannelEdits[size_t(n)] = edit;
        // The channels form two rows of nine, each a caption row followed by a display row. For
        // example, n=9 gives row 0, column 8, and n=10 gives row 2, column 0.
        const int row = (n - 1) / 9 * 2;
        const int column = (n - 1) % 9;
        channels->addWidget(lab, row, column);
        channels->addWidget(edit, row + 1, column);
    }
    U1 = display(TAB_ZARV, QStringLiteral("U1"), 100);
    U2 = display(TAB_ZARV, QStringLiteral("U2"), 100);
    addCaptioned(channels, 9, QStringLiteral("U 1-9 [V]"), U1);
    // U2 and its caption are placed by hand in column 9, rows 2 and 3, beside channels 10 to 18.
    channels->addWidget(makeCaption(TAB_ZARV, QStringLiteral("U 10-18 [V]")), 2, 9);
    channels->addWidget(U2, 3, 9);

    auto *buttons = new QHBoxLayout;
    v->addLayout(buttons);
    Starten_Btn =
        makeButton(TAB_ZARV, QStringLiteral("Starten_Btn"), QStringLiteral("Versuch starten/fortsetzen"),
                   QStringLiteral("Versuch in der Anlage starten oder fortsetzen"));
    Testmessung_Btn = makeButton(TAB_ZARV, QStringLiteral("Testmessung_Btn"), QStringLiteral("Testmessung"),
                                 QStringLiteral("Versuch in der Anlage starten oder fortsetzen"));
    for (QPushButton *b : {Starten_Btn, Testmessung_Btn}) {
        b->setMinimumHeight(36);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    v->addStretch();
}

void TFoAnlagenstatus::buildCurveTabs()
{
    // The curve pages and the channel panel are the capture's own; the window only gives them their place.
    m_curves = new TCurveCapture(*m_conn, this);
    // Refusals from the capture appear in the window's own error panel.
    m_curves->ShowErrorPanel = [this](const QString &text) { ShowErrorPanel(text); };
    TAB_TK = m_curves->TAB_TK;
    TAB_VK = m_curves->TAB_VK;
    // The tabs are added in the order ZARV, TK, VK, Logging, which matches F1 to F4 in
    // FormKeyDown.
    Tab_Control->addTab(TAB_TK, QStringLiteral("Temperatur - Kennlinie (F2)"));
    Tab_Control->addTab(TAB_VK, QStringLiteral("Übertragungs - Kennlinie (F3)"));
}

void TFoAnlagenstatus::buildLogTab()
{
    Tab_Logging = new QWidget;
    Tab_Logging->setObjectName(QStringLiteral("Tab_Logging"));
    Tab_Control->addTab(Tab_Logging, QStringLiteral("Logging (F4)"));
    auto *v = new QVBoxLayout(Tab_Logging);
    // FormCreate makes this box and the log list visible only in debug mode.
    Check_Stop =
        makeCheckBox(Tab_Logging, QStringLiteral("Check_Stop"), QStringLiteral("  Anzeige anhalten "));
    v->addWidget(Check_Stop);
    Logging = new QListWidget(Tab_Logging);
    Logging->setObjectName(QStringLiteral("Logging"));
    // With uniform item sizes, the list does not measure every log line.
    Logging->setUniformItemSizes(true);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(12);
    Logging->setFont(mono);
    v->addWidget(Logging, 1);
}

void TFoAnlagenstatus::buildErrorPanel()
{
    // The panel is a child of the window but not part of any layout. placeErrorPanel positions it,
    // and it stays hidden until it is shown.
    Fehlerpanel = new QFrame(this);
    Fehlerpanel->setObjectName(QStringLiteral("Fehlerpanel"));
    Fehlerpanel->setFrameShape(QFrame::Box);
    Fehlerpanel->setLineWidth(2);
    Fehlerpanel->setAutoFillBackground(true);
    // Wide enough for the longest refusal with a 20-character order number in three lines; the height
    // follows the text (ShowErrorPanel).
    Fehlerpanel->setFixedSize(ErrorPanelWidth, 141);
    auto *v = new QVBoxLayout(Fehlerpanel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QLabel(QStringLiteral("Fehler"), Fehlerpanel);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFixedHeight(32);
    bar->setFont(uiFont(16, true));
    // The title bar shows white text on red.
    colourLabel(bar, QColor(0xFF, 0x00, 0x00), Qt::white);
    v->addWidget(bar);
    FehlerpanelText = new QLabel(Fehlerpanel);
    FehlerpanelText->setObjectName(QStringLiteral("FehlerpanelText"));
    // The text is rich text, so the panel's message can carry markup.
    FehlerpanelText->setTextFormat(Qt::RichText);
    FehlerpanelText->setAlignment(Qt::AlignCenter);
    FehlerpanelText->setWordWrap(true);
    FehlerpanelText->setFont(uiFont(21));
    FehlerpanelText->setContentsMargins(8, 4, 8, 6);
    v->addWidget(FehlerpanelText, 1);
    // The panel starts hidden.
    Fehlerpanel->hide();
}
