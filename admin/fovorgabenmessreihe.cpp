#include "fovorgabenmessreihe.h"

#include "currencyedit.h"
#include "dbfieldlink.h"
#include "dbgrid.h"
#include "dmzarv.h"
#include "eingaben.h"
#include "errguard.h"
#include "msgsink.h"
#include "waitcursor.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

constexpr int kNumberSize = 20; // VERSUCHSNR
// "Angelegt", "Freigegeben" and "Versuch gestoppt": the orders that may be edited by typing and deleted.
constexpr int EditableStatuses[] = {0, 1, 6};
const QString kCopySuffix = QStringLiteral("-Neu");

// The device-type pictures: a transistor symbol, blue for an IGBT, green for a MOSFET.
QIcon devicePicture(int type)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = type == 3 ? QColor(0x10, 0x80, 0x30) : QColor(0x10, 0x40, 0xA0);
    p.setPen(QPen(ink, 1.6));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(3, 8), QPointF(6, 8)); // gate
    p.drawLine(QPointF(6, 4.5), QPointF(6, 11.5));
    if (type == 3) {
        p.drawLine(QPointF(7.5, 4.5), QPointF(7.5, 11.5)); // insulated channel
        p.drawLine(QPointF(7.5, 5), QPointF(11, 5));
        p.drawLine(QPointF(7.5, 11), QPointF(11, 11));
        p.drawLine(QPointF(11, 2), QPointF(11, 5));
        p.drawLine(QPointF(11, 11), QPointF(11, 14));
    } else {
        p.drawLine(QPointF(6, 6), QPointF(11, 3));
        p.drawLine(QPointF(6, 10), QPointF(11, 13));
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(11, 13), QPointF(8, 12.8), QPointF(9.6, 10.6)}));
    }
    return QIcon(pm);
}

QString deviceName(const QVariant &v)
{
    switch (v.toInt()) {
    case 2:
        return QStringLiteral("IGBT");
    case 3:
        return QStringLiteral("Mosfet");
    default:
        return v.toString();
    }
}

// The size of a text column of AUFTRAEGE; 0 for another column.
int textSize(const QString &field)
{
#define ZARV_TEXT_SIZE(col, type, size)                                                                      \
    if (field == QLatin1String(#col))                                                                        \
        return TFieldType::type == TFieldType::String ? size : 0;
    ZARV_AUFTRAEGE_COLUMNS(ZARV_TEXT_SIZE)
#undef ZARV_TEXT_SIZE
    return 0;
}

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::RichText);
    return l;
}

} // namespace

TFoVorgabenMessreihe::TFoVorgabenMessreihe(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FoVorgabenMessreihe"));
    setWindowTitle(QStringLiteral("Bearbeiten Vorgaben Messreihe"));
    setModal(true);
    setMinimumSize(1258, 605);
    resize(1258, 700);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    DBNavi = new TDBNavigator(this);
    DBNavi->setObjectName(QStringLiteral("DBNavi"));
    DBNavi->setVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit,
                               nbPost, nbCancel, nbRefresh, nbExport, nbProgEnde});
    DBNavi->setMoveByCount(10);
    DBNavi->setCopySkipFields({QStringLiteral("AUFTRAGKEY")});
    const std::pair<TNavigateBtn, const char *> hints[] = {{nbFirst, "Erster Datensatz"},
                                                           {nbPrior, "Vorheriger Datensatz"},
                                                           {nbNext, "Nächster Datensatz"},
                                                           {nbLast, "Letzter Datensatz"},
                                                           {nbInsert, "Neuer Datensatz"},
                                                           {nbCopyRecord, "Datensatz kopieren"},
                                                           {nbDelete, "Datensatz löschen"},
                                                           {nbEdit, "Bearbeiten"},
                                                           {nbPost, "Speichern"},
                                                           {nbCancel, "Abbrechen"},
                                                           {nbRefresh, "Neu laden"},
                                                           {nbExport, "Diesen versuch freigeben"},
                                                           {nbProgEnde, "Formular schließen"}};
    for (const auto &[button, hint] : hints)
        DBNavi->setHint(button, QString::fromUtf8(hint));
    DBNavi->BeforeAction = [this](TNavigateBtn b, bool &carryOut) { DBNaviBeforeAction(b, carryOut); };
    DBNavi->AfterAction = [this](TNavigateBtn b) { DBNaviAfterAction(b); };
    layout->addWidget(DBNavi);

    AuftraegeGrid = new TDBGrid(this);
    AuftraegeGrid->setObjectName(QStringLiteral("AuftraegeGrid"));
    AuftraegeGrid->setMinimumSize(1000, 200);
    AuftraegeGrid->addColumn({QStringLiteral("VERSUCHSNR"), QStringLiteral("Versuch"), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("TEILENR"), QStringLiteral("Teilenr."), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("BEZEICHNUNG"), QStringLiteral("Bezeichnung"), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("BAUTEILTYP"),
                              QStringLiteral("Bauteilart"),
                              {},
                              {},
                              deviceName,
                              [](const QVariant &v) { return devicePicture(v.toInt()); }});
    AuftraegeGrid->addColumn({QStringLiteral("DATUM"), QStringLiteral("Testbeginn"), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("RESTZEIT_POS"),
                              QStringLiteral("Restzeit POS"),
                              QStringLiteral(",0 h;-,0 h"),
                              {},
                              {},
                              {}});
    AuftraegeGrid->addColumn({QStringLiteral("RESTZEIT_NEG"),
                              QStringLiteral("Restzeit NEG"),
                              QStringLiteral(",0 h;-,0 h"),
                              {},
                              {},
                              {}});
    AuftraegeGrid->addColumn({QStringLiteral("BEDIENER"), QStringLiteral("Bediener"), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("SPEICHERFREQ"),
                              QStringLiteral("Speicherfreq."),
                              QStringLiteral(",0 min;-,0 min"),
                              {},
                              {},
                              {}});
    AuftraegeGrid->addColumn({QStringLiteral("STATUS"), QStringLiteral("Status"), {}, {}, {}, {}});
    AuftraegeGrid->addColumn({QStringLiteral("KOMMENTAR"), QStringLiteral("Kommentar"), {}, {}, {}, {}});
    // Each column as wide as its caption or the longest value of the rows (fitted at each showing); the
    // comment takes the width that is left.
    AuftraegeGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AuftraegeGrid->horizontalHeader()->setStretchLastSection(true);
    // The grid edits what the editors below edit freely; values the editors limit, choose from a list or
    // only show are shown here only, so a cell never stores what an editor would refuse.
    for (int c = 0; c < AuftraegeGrid->dbModel()->columnCount(); ++c) {
        static const QStringList shownOnly = {QStringLiteral("BAUTEILTYP"),   QStringLiteral("DATUM"),
                                              QStringLiteral("RESTZEIT_POS"), QStringLiteral("RESTZEIT_NEG"),
                                              QStringLiteral("SPEICHERFREQ"), QStringLiteral("STATUS")};
        AuftraegeGrid->dbModel()->setColumnReadOnly(
            c, shownOnly.contains(AuftraegeGrid->dbModel()->column(c).FieldName));
    }
    AuftraegeGrid->setSortingEnabled(true);
    AuftraegeGrid->sortByColumn(5, Qt::AscendingOrder);
    AuftraegeGrid->setKeyField(QStringLiteral("VERSUCHSNR"));
    AuftraegeGrid->installEventFilter(this);
    AuftraegeGrid->viewport()->installEventFilter(this);
    connect(AuftraegeGrid, &TDBGrid::changeNode, this, [this] { AuftraegeGridChangeNode(); });
    // The navigator moves through the orders in the order the grid shows them.
    DBNavi->setRowOrder([this](int row) { return AuftraegeGrid->viewRow(row); },
                        [this](int place) { return AuftraegeGrid->datasetRow(place); });
    connect(AuftraegeGrid->sortModel(), &QAbstractItemModel::layoutChanged, DBNavi,
            &TDBNavigator::updateButtons);
    connect(AuftraegeGrid, &TDBGrid::columnClicked, this, &TFoVorgabenMessreihe::AuftraegeGridColumnClick);
    layout->addWidget(AuftraegeGrid, 1);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setMinimumHeight(304);
    ScrollBox->setWidgetResizable(true);
    // The editors' box grows with the window too: the comment takes its height.
    layout->addWidget(ScrollBox, 1);
    buildEditors();
    // Every editor in sight without scrolling, the comment with a few lines at least.
    ScrollBox->setMinimumHeight(std::max(304, ScrollBox->widget()->minimumSizeHint().height() + 60));
    FormCreate();
    // A typed value outside the limits is put back, and the operator is told, as in the client.
    for (TCurrencyEdit *e : findChildren<TCurrencyEdit *>())
        connect(e, &TCurrencyEdit::outOfRangeReverted, this, [e](const QString &typed) {
            ShowInfo(QStringLiteral("Wert ") + typed + QStringLiteral(" außerhalb des Bereichs ") +
                         e->rangeText() + QStringLiteral(", der vorige Wert bleibt"),
                     false, 0);
        });
}

void TFoVorgabenMessreihe::buildEditors()
{
    auto *box = new QWidget;
    ScrollBox->setWidget(box);
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    TDataSource *source = DMZARV ? &DMZARV->DSAuftraege : nullptr;
    auto bind = [source](QWidget *editor, const QString &field) {
        return new TDBFieldLink(source, field, editor);
    };
    auto text = [&](const QString &name, const QString &field) {
        auto *e = new QLineEdit(box);
        e->setObjectName(name);
        bind(e, field);
        // No more is typed than the column holds: nothing is cut at the save.
        if (const int size = textSize(field); size > 0) {
            e->setMaxLength(size);
            e->setToolTip(QStringLiteral("höchstens %1 Zeichen").arg(size));
        }
        return e;
    };
    auto currency = [&](const QString &name, const QString &field, double min, double max, int decimals,
                        const QString &format) {
        auto *e = new TCurrencyEdit(name, min, max, 0, decimals, format, box);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bind(e, field);
        return e;
    };
    auto readOnlyNumber = [&](const QString &name, const QString &field, const QString &format,
                              const QString &nullText) {
        auto *e = new QLineEdit(box);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setEnabled(false);
        TDBFieldLink *l = bind(e, field);
        l->setReadOnly(true);
        l->setDisplayFormat(format);
        l->setNullText(nullText);
        return e;
    };

    // Left column: the order's identity and state.
    int row = 0;
    auto put = [&](int column, const QString &caption, QWidget *editor) {
        grid->addWidget(label(caption, box), row, column);
        grid->addWidget(editor, row, column + 1);
        ++row;
    };
    EdMessnr = text(QStringLiteral("EdMessnr"), QStringLiteral("VERSUCHSNR"));
    put(0, QStringLiteral("Versuch"), EdMessnr);
    EdBaunr = text(QStringLiteral("EdBaunr"), QStringLiteral("TEILENR"));
    put(0, QStringLiteral("Teilenr."), EdBaunr);
    dxDBEdit1 = text(QStringLiteral("dxDBEdit1"), QStringLiteral("BEZEICHNUNG"));
    put(0, QStringLiteral("Bezeichnung"), dxDBEdit1);
    EdBediener = new QComboBox(box);
    EdBediener->setObjectName(QStringLiteral("EdBediener"));
    EdBediener->setEditable(true);
    EdBediener->setInsertPolicy(QComboBox::NoInsert);
    bind(EdBediener, QStringLiteral("BEDIENER"));
    EdBediener->lineEdit()->setMaxLength(textSize(QStringLiteral("BEDIENER")));
    put(0, QStringLiteral("Bediener"), EdBediener);
    EdDatum = new QDateEdit(box);
    EdDatum->setObjectName(QStringLiteral("EdDatum"));
    EdDatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    EdDatum->setEnabled(false);
    EdDatum->setReadOnly(true);
    bind(EdDatum, QStringLiteral("DATUM"))->setReadOnly(true);
    put(0, QStringLiteral("Testbeginn"), EdDatum);
    edrestlaufzeit = readOnlyNumber(QStringLiteral("edrestlaufzeit"), QStringLiteral("Restlaufzeit"),
                                    QStringLiteral(",0.00 h"), QStringLiteral("____,__ h"));
    put(0, QStringLiteral("Restdauer"), edrestlaufzeit);
    EdAnzDatensaetze = readOnlyNumber(QStringLiteral("EdAnzDatensaetze"), QStringLiteral("ANZAHLDATENSAETZE"),
                                      QStringLiteral(",0"), QStringLiteral("_____"));
    put(0, QStringLiteral("Datensätze"), EdAnzDatensaetze);
    EdAuftragsStatus = new QComboBox(box);
    EdAuftragsStatus->setObjectName(QStringLiteral("EdAuftragsStatus"));
    EdAuftragsStatus->setEnabled(false);
    bind(EdAuftragsStatus, QStringLiteral("STATUS"))->setReadOnly(true);
    put(0, QStringLiteral("Versuchs-Status"), EdAuftragsStatus);
    Ed_Bauteilart = new QComboBox(box);
    Ed_Bauteilart->setObjectName(QStringLiteral("Ed_Bauteilart"));
    Ed_Bauteilart->addItem(devicePicture(2), QStringLiteral("IGBT"), 2);
    Ed_Bauteilart->addItem(devicePicture(3), QStringLiteral("Mosfet"), 3);
    bind(Ed_Bauteilart, QStringLiteral("BAUTEILTYP"));
    put(0, QStringLiteral("Bauteilart"), Ed_Bauteilart);
    const int leftRows = row;

    // Middle column: the run's settings, limited by the Eingaben section.
    row = 0;
    Ed_Speicherfreqgesamt = currency(QStringLiteral("Ed_Speicherfreqgesamt"), QStringLiteral("SPEICHERFREQ"),
                                     1, 30, 0, QStringLiteral(",0 min"));
    put(2, QStringLiteral("Speicherfrequenz"), Ed_Speicherfreqgesamt);
    Ed_DAuerpos = currency(QStringLiteral("Ed_DAuerpos"), QStringLiteral("DAUER_POS"), 0, 2000, 1,
                           QStringLiteral(",0.0 h"));
    put(2, QStringLiteral("Dauer 1.Phase"), Ed_DAuerpos);
    Ed_DauerNeg = currency(QStringLiteral("Ed_DauerNeg"), QStringLiteral("DAUER_NEG"), 0, 2000, 1,
                           QStringLiteral(",0.0 h"));
    put(2, QStringLiteral("Dauer 2.Phase"), Ed_DauerNeg);
    Ed_I_MAX_pos = currency(QStringLiteral("Ed_I_MAX_pos"), QStringLiteral("I_MAX_POS"), 0, 500000, 3,
                            QStringLiteral(",0.000 µA"));
    put(2, QStringLiteral("I<sub>max</sub> 1. Phase"), Ed_I_MAX_pos);
    Ed_I_MAX_neg = currency(QStringLiteral("Ed_I_MAX_neg"), QStringLiteral("I_MAX_NEG"), 0, 500000, 3,
                            QStringLiteral(",0.000 µA"));
    put(2, QStringLiteral("I<sub>max</sub> 2.Phase"), Ed_I_MAX_neg);
    Ed_U_SOLL =
        currency(QStringLiteral("Ed_U_SOLL"), QStringLiteral("U_SOLL"), 0, 0, 1, QStringLiteral(",0.0 V"));
    put(2, QStringLiteral("V<sub>soll</sub>"), Ed_U_SOLL);
    Ed_T_SOLL =
        currency(QStringLiteral("Ed_T_SOLL"), QStringLiteral("T_SOLL"), 0, 0, 1, QStringLiteral(",0.0 °C"));
    TDBFieldLink::linkOf(Ed_T_SOLL)->setNullText(QStringLiteral("°C"));
    put(2, QStringLiteral("T<sub>soll</sub>"), Ed_T_SOLL);
    Ed_T_MAX =
        currency(QStringLiteral("Ed_T_MAX"), QStringLiteral("T_MAX"), 0, 300, 1, QStringLiteral(",0.0 °C"));
    put(2, QStringLiteral("T<sub>max</sub>"), Ed_T_MAX);
    dxDBCheckEdit1 = new QCheckBox(QStringLiteral("Temp.regelung aktiv"), box);
    dxDBCheckEdit1->setObjectName(QStringLiteral("dxDBCheckEdit1"));
    bind(dxDBCheckEdit1, QStringLiteral("TEMPREGELUNG_AKTIV"))->setCheckValues(1, 0);
    grid->addWidget(dxDBCheckEdit1, row++, 3);

    // Right: the devices of the 18 channels, then the comment, which takes the height that is left.
    auto *heading = label(QStringLiteral("<b>Bauteile</b>"), box);
    grid->addWidget(heading, 0, 4, 1, 4);
    for (int i = 0; i < 18; ++i) {
        const int n = i + 1;
        QString name;
        if (n == 1)
            name = QStringLiteral("Ed_n01");
        else if (n <= 9)
            name = QStringLiteral("ed_n0") + QString::number(n);
        else
            name = QStringLiteral("dxDBEdit") + QString::number(n - 8);
        Bauteile[i] = text(name, QStringLiteral("BT") + IntToStrZero(n, 2));
        const int r = 1 + i % 9;
        const int c = 4 + (i / 9) * 2;
        auto *l = label(QString::number(n), box);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, r, c);
        grid->addWidget(Bauteile[i], r, c + 1);
    }
    EdKommentar = new QPlainTextEdit(box);
    EdKommentar->setObjectName(QStringLiteral("EdKommentar"));
    bind(EdKommentar, QStringLiteral("KOMMENTAR"));
    const int commentRow = std::max({leftRows, row, 10}); // below the nine rows of devices
    grid->addWidget(label(QStringLiteral("Kommentar"), box), commentRow, 0, Qt::AlignTop);
    grid->addWidget(EdKommentar, commentRow, 1, 1, 7);
    grid->setRowStretch(commentRow, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(5, 2);
    grid->setColumnStretch(7, 2);
}

void TFoVorgabenMessreihe::FormCreate()
{
    EdAuftragsStatus->clear();
    for (const QString &s : StatusNames)
        EdAuftragsStatus->addItem(s);
    IniOpen();
    ApplyEingaben(this);
    IniClose();
    for (TCurrencyEdit *e : findChildren<TCurrencyEdit *>()) {
        // Equal limits set no range, so there is none to hint at.
        if (e->lowerLimit() <= -TCurrencyEdit::Unlimited)
            e->setToolTip(QString());
    }
}

void TFoVorgabenMessreihe::showEvent(QShowEvent *event)
{
    // Centred on the screen, not over the strip that opened it.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
    FormActivate();
}

void TFoVorgabenMessreihe::FormActivate()
{
    m_closing = false;
    const QString typed = EdBediener->currentText();
    EdBediener->clear();
    if (OperatorList)
        EdBediener->addItems(*OperatorList);
    if (!DMZARV)
        return;
    // Bound to the module that exists now (the window is created before it).
    for (QWidget *w : ScrollBox->widget()->findChildren<QWidget *>())
        if (TDBFieldLink *link = TDBFieldLink::linkOf(w); link && link->dataSource() != &DMZARV->DSAuftraege)
            link->setDataSource(&DMZARV->DSAuftraege);
    if (AuftraegeGrid->dataSource() != &DMZARV->DSAuftraege)
        AuftraegeGrid->setDataSource(&DMZARV->DSAuftraege);
    try {
        DMZARV->Auftraege.close();
        DMZARV->Auftraege.open();
    } catch (const EDatabaseError &e) {
        ShowError(e.text());
    }
    DBNavi->setDataSource(&DMZARV->DSAuftraege);
    AuftraegeGrid->fitColumnsToSample(50);
    AuftraegeGrid->goToLastRow();
    AuftraegeGrid->setFocus();
    UpdateEditRights();
}

void TFoVorgabenMessreihe::AuftraegeGridChangeNode()
{
    UpdateEditRights();
}

void TFoVorgabenMessreihe::AuftraegeGridColumnClick(int column)
{
    if (TField *f = AuftraegeGrid->dbModel()->fieldOfColumn(column))
        AuftraegeGrid->setKeyField(f->fieldName());
}

void TFoVorgabenMessreihe::UpdateEditRights()
{
    if (!DMZARV)
        return;
    bool editable = false;
    if (DMZARV->Auftraege.active() && DMZARV->Auftraege.recNo() >= 0) {
        const QString status = DMZARV->AuftraegeSTATUS->asString();
        for (int i : EditableStatuses)
            if (status.compare(StatusNames[size_t(i)], Qt::CaseInsensitive) == 0)
                editable = true;
    }
    DMZARV->DSAuftraege.setAutoEdit(editable);
    DBNavi->setButtonVisible(nbDelete, editable);
}

bool TFoVorgabenMessreihe::numberAcceptable(const QString &number, qint32 ownKey)
{
    const QString problem = numberProblem(number, ownKey);
    if (problem.isEmpty())
        return true;
    ShowNotice(problem);
    EdMessnr->setFocus();
    return false;
}

QString TFoVorgabenMessreihe::numberProblem(const QString &number, qint32 ownKey)
{
    if (number.isEmpty() || number == QStringLiteral("***"))
        return QStringLiteral("Bitte VERSUCHSNR angeben");
    // The client names the order's curve folder and files after the number.
    if (MakeSafeNameStandard(number).isEmpty())
        return QStringLiteral("Die VERSUCHSNR braucht Buchstaben oder Ziffern");
    TVersuchskopf other;
    if (DMZARV->LoadOrderByNumber(number, other) && other.AUFTRAGKEY != ownKey)
        return QStringLiteral("Die VERSUCHSNR ") + number + QStringLiteral(" ist schon vergeben");
    // Two numbers with one safe name ("v12" and "V12", "RUN1" and "RUN-1") share one curve folder of the
    // client, and their curve files would mix: the numbers as the database holds them now.
    const QString safe = MakeSafeNameStandard(number);
    QString clash;
    DMZARV->Takolt.run(
        QStringLiteral("select AUFTRAGKEY, VERSUCHSNR from AUFTRAEGE"), {},
        [&](QSqlQuery &q) {
            while (clash.isEmpty() && q.next())
                if (q.value(0).toInt() != ownKey && MakeSafeNameStandard(q.value(1).toString()) == safe)
                    clash = q.value(1).toString();
        },
        true);
    if (!clash.isEmpty())
        return QStringLiteral("Die VERSUCHSNR ") + number + QStringLiteral(" ergibt denselben Dateinamen (") +
               safe + QStringLiteral(") wie die VERSUCHSNR ") + clash;
    return QString();
}

bool TFoVorgabenMessreihe::leaveAllowed()
{
    // Leaving a row in edit saves it: with the number checks of "Speichern", or a new order's "***"
    // would be stored by a move to another row.
    if (!DMZARV || !DMZARV->Auftraege.editing())
        return true;
    return numberAcceptable(EdMessnr->text(), DMZARV->AuftraegeAUFTRAGKEY->asInteger());
}

bool TFoVorgabenMessreihe::reopenAt(qint32 key, const QString &number)
{
    TDataset &a = DMZARV->Auftraege;
    a.close();
    a.open();
    // The grid was fitted to the rows it opened on: the row just saved shows whole too (the first order
    // of an empty table among them).
    AuftraegeGrid->fitColumnsToSample(50, true);
    a.first();
    if (key > 0 && a.locate(QStringLiteral("AUFTRAGKEY"), key))
        return true;
    return !number.isEmpty() && a.locate(QStringLiteral("VERSUCHSNR"), number);
}

void TFoVorgabenMessreihe::DBNaviBeforeAction(TNavigateBtn button, bool &carryOut)
{
    try {
        DeletedOrderKey = 0;
        TDataset &a = DMZARV->Auftraege;
        switch (button) {
        case nbFirst:
        case nbPriorSet:
        case nbPrior:
        case nbNext:
        case nbNextSet:
        case nbLast:
        case nbInsert:
        case nbCopyRecord:
        case nbRefresh:
            // These save the row being edited before they go on.
            if (!leaveAllowed())
                carryOut = false;
            break;
        case nbPost:
            SavedOrderNumber = EdMessnr->text();
            if (!a.editing())
                break;
            if (!numberAcceptable(SavedOrderNumber, DMZARV->AuftraegeAUFTRAGKEY->asInteger()))
                carryOut = false;
            break;
        case nbProgEnde:
            // A pending edit is saved with the checks of "Speichern"; a refused one keeps the window open.
            if (a.editing()) {
                SavedOrderNumber = EdMessnr->text();
                if (!numberAcceptable(SavedOrderNumber, DMZARV->AuftraegeAUFTRAGKEY->asInteger()) ||
                    !a.post())
                    return;
            }
            DBNavi->setDataSource(nullptr);
            m_closing = true;
            QDialog::reject();
            break;
        case nbExport:
            // Without a current row there is nothing to release (an edit there would insert an empty one).
            if (!a.editing() && a.recNo() >= 0)
                a.edit();
            break;
        case nbDelete:
            if (AskWarning(QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden")))
                DeletedOrderKey = DMZARV->AuftraegeAUFTRAGKEY->asInteger();
            else
                DeletedOrderKey = 0;
            // The order goes with its records in one transaction of the module, never by the
            // navigator's delete of the row alone.
            carryOut = false;
            break;
        default:
            break;
        }
    } catch (...) {
        // A check that could not run lets nothing through unchecked.
        NoteSwallowedError("DBNaviBeforeAction");
        carryOut = false;
    }
}

void TFoVorgabenMessreihe::afterCopy()
{
    TDataset &a = DMZARV->Auftraege;
    if (a.state() != TDatasetState::Insert)
        return;
    DMZARV->AuftraegeSTATUS->setValue(StatusNames[0]);
    DMZARV->AuftraegeANZAHLDATENSAETZE->setValue(0);
    // The number with its suffix must fit the column, or the save would fail and leave half a copy.
    const QString base = DMZARV->AuftraegeVERSUCHSNR->asString().left(kNumberSize - kCopySuffix.size());
    SavedOrderNumber = base + kCopySuffix;
    DMZARV->AuftraegeVERSUCHSNR->setValue(SavedOrderNumber);
    DMZARV->AuftraegeRESTZEIT_POS->clear();
    DMZARV->AuftraegeRESTZEIT_NEG->clear();
    // The copy has not run yet: no measurement times (and, by its new key, no records).
    DMZARV->AuftraegeERSTE_MESSUNG->clear();
    DMZARV->AuftraegeLETZTE_MESSUNG->clear();
    if (!numberAcceptable(SavedOrderNumber, 0)) {
        a.cancel();
        return;
    }
    if (!a.post())
        return; // shown by the dataset; the copy stays open for another try
    reopenAt(DMZARV->AuftraegeAUFTRAGKEY->asInteger(), SavedOrderNumber);
    EdMessnr->setFocus();
}

void TFoVorgabenMessreihe::deleteOrder(qint32 key)
{
    // The row shown may be stale: a client may have started the order since the rows were read. The
    // module decides by the status the database holds, in the transaction of the delete.
    QStringList deletable;
    for (int i : EditableStatuses)
        deletable << StatusNames[size_t(i)];
    QString reason;
    {
        TWaitCursor wait;
        reason = DMZARV->DeleteOrder(key, deletable);
    }
    TDataset &a = DMZARV->Auftraege;
    try {
        a.reReadRows();
    } catch (const EDatabaseError &e) {
        ShowError(e.text());
    }
    AuftraegeGrid->setFocus();
    if (!reason.isEmpty())
        ShowNotice(reason);
}

void TFoVorgabenMessreihe::DBNaviAfterAction(TNavigateBtn button)
{
    try {
        if (!DMZARV)
            return;
        TDataset &a = DMZARV->Auftraege;
        switch (button) {
        case nbInsert:
            if (a.state() == TDatasetState::Insert) {
                DMZARV->SetNewOrderDefaults();
                DMZARV->DSAuftraege.setAutoEdit(true);
                EdMessnr->setFocus();
            }
            break;
        case nbCopyRecord:
            afterCopy();
            break;
        case nbDelete:
            if (DeletedOrderKey > 0)
                deleteOrder(DeletedOrderKey);
            break;
        case nbPost:
            // Only a save that was carried out and taken; a refused one keeps what was typed.
            if (a.active() && !a.editing() && !SavedOrderNumber.isEmpty()) {
                const qint32 key = DMZARV->AuftraegeAUFTRAGKEY->asInteger();
                reopenAt(key, SavedOrderNumber);
            }
            break;
        case nbExport:
            // A release saves the order: a new one must pass the number checks of "Speichern" first, or
            // the client would be offered an order without a number.
            if (a.editing() && numberAcceptable(EdMessnr->text(), DMZARV->AuftraegeAUFTRAGKEY->asInteger())) {
                DMZARV->DSAuftraege.setAutoEdit(true);
                DMZARV->AuftraegeSTATUS->setValue(StatusNames[1]);
                if (DMZARV->AuftraegeRESTZEIT_POS->isNull())
                    DMZARV->AuftraegeRESTZEIT_POS->setValue(DMZARV->AuftraegeDAUER_POS->value());
                if (DMZARV->AuftraegeRESTZEIT_NEG->isNull())
                    DMZARV->AuftraegeRESTZEIT_NEG->setValue(DMZARV->AuftraegeDAUER_NEG->value());
                if (a.post())
                    AuftraegeGrid->fitColumnsToSample(50, true);
            }
            break;
        default:
            break;
        }
    } catch (...) {
        NoteSwallowedError("DBNaviAfterAction");
    }
    if (!m_closing)
        UpdateEditRights();
}

void TFoVorgabenMessreihe::closeEvent(QCloseEvent *event)
{
    const QScopedValueRollback closeBox(m_closeBox, true);
    QDialog::closeEvent(event); // rejects
}

void TFoVorgabenMessreihe::reject()
{
    // The close box takes the way of "Formular schließen", with its checks and questions.
    if (QToolButton *b = DBNavi->button(nbProgEnde); m_closeBox && b && DBNavi->dataSource()) {
        b->click();
        return;
    }
    // Otherwise the program is told to end (a logout, a shutdown): no question holds it up. A new order
    // not saved yet is dropped; a started edit of an existing order is saved when it passes the checks.
    try {
        if (DMZARV && DMZARV->Auftraege.editing()) {
            TDataset &a = DMZARV->Auftraege;
            const bool saved =
                a.state() == TDatasetState::Edit &&
                numberProblem(EdMessnr->text(), DMZARV->AuftraegeAUFTRAGKEY->asInteger()).isEmpty() &&
                a.post();
            if (!saved && a.editing())
                a.cancel();
        }
    } catch (...) {
        NoteSwallowedError("FoVorgabenMessreihe.reject");
        if (DMZARV && DMZARV->Auftraege.editing())
            DMZARV->Auftraege.cancel();
    }
    DBNavi->setDataSource(nullptr);
    m_closing = true;
    QDialog::reject();
}

void TFoVorgabenMessreihe::keyPressEvent(QKeyEvent *event)
{
    // Escape would close the window past its checks; the navigator's buttons close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFoVorgabenMessreihe::eventFilter(QObject *watched, QEvent *event)
{
    // A click on another order, or a key that moves the grid, saves the row in edit: checked first.
    const bool editing = DMZARV && DMZARV->Auftraege.editing() && !AuftraegeGrid->cellEditing();
    if (editing && watched == AuftraegeGrid->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const QModelIndex at =
            AuftraegeGrid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (at.isValid() && AuftraegeGrid->datasetRow(at.row()) != DMZARV->Auftraege.recNo() &&
            !leaveAllowed())
            return true;
    }
    if (editing && watched == AuftraegeGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        static const int moves[] = {Qt::Key_Up,       Qt::Key_Down, Qt::Key_PageUp,
                                    Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
        const bool move = std::find(std::begin(moves), std::end(moves), key->key()) != std::end(moves);
        const bool search = !key->text().isEmpty() && key->text().at(0).isPrint();
        if ((move || search) && !(key->modifiers() & Qt::ControlModifier) && !leaveAllowed())
            return true;
    }
    // The grid's own delete key takes the navigator's way, so no order goes without its records.
    if (watched == AuftraegeGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) &&
            !AuftraegeGrid->cellEditing()) {
            if (DBNavi->buttonVisible(nbDelete) && DBNavi->button(nbDelete)->isEnabled())
                DBNavi->button(nbDelete)->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
