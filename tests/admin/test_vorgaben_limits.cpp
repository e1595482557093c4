// What the order editor shows and takes against the limits of its editors, on a real Firebird file:
// stored values outside the limits shown as stored, typed ones outside them put back with a message, the
// grid editing only what the editors edit freely, and the navigator's buttons in one place whatever the
// order's status. Screenshots of the editor in each status.

#include "vorgabentestutil.h"

#include "xrlib_str.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QSortFilterProxyModel>

namespace {

class VorgabenLimits : public VorgabenTest
{
protected:
    QByteArray iniContent() const override { return "[Eingaben]\r\nEd_DAuerpos_Max=100\r\n"; }
    QString orders() const override
    {
        // V12 holds values the editors would refuse: typed elsewhere, or under limits narrowed since.
        QString script = QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG, "
                                        "SPEICHERFREQ, U_SOLL, BEZEICHNUNG) "
                                        "VALUES ('V12', 'Angelegt', 1000, 50, 999, 600, 'alt');\n");
        for (int i = 0; i < int(StatusNames.size()); ++i)
            script += QStringLiteral(
                          "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG, SPEICHERFREQ, "
                          "RESTZEIT_POS, RESTZEIT_NEG, ANZAHLDATENSAETZE) VALUES ('S%1', '%2', 20, 20, 5, "
                          "%3, 20, %4);\n")
                          .arg(i)
                          .arg(StatusNames[size_t(i)])
                          .arg(1000 - i)
                          .arg(1204 * i);
        return script;
    }
    TCurrencyEdit *pressTab(const QString &name, const QString &text)
    {
        TCurrencyEdit *e = number(name);
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
        return e;
    }
};

TEST_F(VorgabenLimits, StoredValuesOutsideTheLimitsAreShownAsStoredAndTypedOnesAreRefused)
{
    go(QStringLiteral("V12"));
    Editor->AuftraegeGridChangeNode();
    TCurrencyEdit *freq = number(QStringLiteral("Ed_Speicherfreqgesamt"));
    TCurrencyEdit *pos = number(QStringLiteral("Ed_DAuerpos"));
    EXPECT_EQ(freq->text(), QStringLiteral("999 min"));
    EXPECT_TRUE(freq->outsideShown());
    EXPECT_EQ(pos->text(), QStringLiteral("1000,0 h"));
    EXPECT_TRUE(pos->outsideShown());
    EXPECT_EQ(pos->toolTip(), QStringLiteral("0,0 h - 100,0 h"));
    EXPECT_FALSE(number(QStringLiteral("Ed_DauerNeg"))->outsideShown());
    // Without a range there is neither a hint nor a limit.
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->toolTip(), QString());
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->text(), QStringLiteral("600,0 V"));
    shot(Editor.get(), QStringLiteral("admin_vorgaben_outside"));

    // Passing through the field leaves the stored value alone, with no word; another change saves without it.
    QTest::mouseClick(freq, Qt::LeftButton);
    QTest::keyClick(freq, Qt::Key_Tab);
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("neu"));
    click(nbPost);
    EXPECT_TRUE(Sink.Infos.isEmpty()) << Sink.Infos.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stored(QStringLiteral("V12"),
                     QStringLiteral("SPEICHERFREQ || '/' || DAUER_POS || '/' || BEZEICHNUNG")),
              QStringLiteral("999/1000/neu"));

    // A typed value outside the limits is put back and the operator is told, as the client tells.
    struct Typed
    {
        const char *Editor;
        const char *Text;
        const char *Shown;
        const char *Said;
    };
    for (const Typed &t :
         {Typed{"Ed_Speicherfreqgesamt", "45", "999 min",
                "Wert 45 außerhalb des Bereichs 1 min - 30 min, der vorige Wert bleibt"},
          Typed{"Ed_DauerNeg", "2500", "50,0 h",
                "Wert 2500 außerhalb des Bereichs 0,0 h - 2000,0 h, der vorige Wert bleibt"}}) {
        Sink.Infos.clear();
        TCurrencyEdit *e = pressTab(QString::fromLatin1(t.Editor), QString::fromLatin1(t.Text));
        EXPECT_EQ(e->text(), QString::fromUtf8(t.Shown)) << t.Editor;
        EXPECT_EQ(Sink.Infos, QStringList{QString::fromUtf8(t.Said)}) << t.Editor;
    }
    // A value within the limits ends the marking and is stored.
    pressTab(QStringLiteral("Ed_Speicherfreqgesamt"), QStringLiteral("20"));
    EXPECT_FALSE(freq->outsideShown());
    click(nbPost);
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("SPEICHERFREQ || '/' || DAUER_NEG")),
              QStringLiteral("20/50"));
}

TEST_F(VorgabenLimits, TheGridEditsOnlyWhatTheEditorsEditFreely)
{
    go(QStringLiteral("V12"));
    Editor->AuftraegeGridChangeNode();
    TDBGrid *table = grid();
    const QModelIndex row = table->currentIndex();
    ASSERT_TRUE(row.isValid());
    struct Column
    {
        const char *Field;
        bool Editable;
    };
    for (const Column &c :
         {Column{"VERSUCHSNR", true}, Column{"BEZEICHNUNG", true}, Column{"KOMMENTAR", true},
          Column{"SPEICHERFREQ", false}, Column{"STATUS", false}, Column{"RESTZEIT_POS", false},
          Column{"RESTZEIT_NEG", false}, Column{"DATUM", false}, Column{"BAUTEILTYP", false}}) {
        const int column = table->dbModel()->columnOfField(QString::fromLatin1(c.Field));
        ASSERT_GE(column, 0) << c.Field;
        const QModelIndex cell = table->model()->index(row.row(), column);
        EXPECT_EQ(bool(table->model()->flags(cell) & Qt::ItemIsEditable), c.Editable) << c.Field;
    }
    // Typed into the status cell: nothing opens, nothing is stored.
    const QModelIndex status =
        table->model()->index(row.row(), table->dbModel()->columnOfField(QStringLiteral("STATUS")));
    table->setCurrentIndex(status);
    QTest::keyClick(table, Qt::Key_F2);
    EXPECT_FALSE(table->cellEditing());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(status).center());
    EXPECT_FALSE(table->cellEditing());
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("STATUS")), QStringLiteral("Angelegt"));
    // A text cell takes no more than its column holds.
    const QModelIndex name =
        table->model()->index(row.row(), table->dbModel()->columnOfField(QStringLiteral("BEZEICHNUNG")));
    table->setCurrentIndex(name);
    QTest::keyClick(table, Qt::Key_F2);
    ASSERT_TRUE(table->cellEditing());
    auto *cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    cell->selectAll();
    QTest::keyClicks(cell, QString(50, QLatin1Char('x')));
    EXPECT_EQ(cell->text(), QString(40, QLatin1Char('x')));
    EXPECT_EQ(cell->toolTip(), QStringLiteral("höchstens 40 Zeichen"));
    QTest::keyClick(cell, Qt::Key_Escape);
}

TEST_F(VorgabenLimits, EveryNavigatorButtonKeepsItsPlaceInEveryStatus)
{
    // The places with the delete button shown; the same in each status, where only that button may go.
    go(QStringLiteral("S0"));
    Editor->AuftraegeGridChangeNode();
    ASSERT_TRUE(navigator()->buttonVisible(nbDelete));
    std::map<int, QRect> places;
    for (int b = 0; b < NavigateBtnCount; ++b)
        places[b] = navigator()
                        ->button(TNavigateBtn(b))
                        ->geometry()
                        .translated(navigator()->button(TNavigateBtn(b))->parentWidget()->pos());
    for (int i = 0; i < int(StatusNames.size()); ++i) {
        const QString number = QStringLiteral("S%1").arg(i);
        // Chosen as the operator chooses: a click on the order's row in the grid.
        TDBGrid *table = grid();
        const int view = table->viewRow([&] {
            go(number);
            return Module->Auftraege.recNo();
        }());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(view, 0)).center());
        ASSERT_EQ(current(), number);
        const bool deletable = i == 0 || i == 1 || i == 6;
        EXPECT_EQ(navigator()->buttonVisible(nbDelete), deletable) << StatusNames[size_t(i)].toStdString();
        for (int b = 0; b < NavigateBtnCount; ++b) {
            QToolButton *button = navigator()->button(TNavigateBtn(b));
            EXPECT_EQ(button->geometry().translated(button->parentWidget()->pos()), places[b])
                << StatusNames[size_t(i)].toStdString() << " button " << b;
        }
        EXPECT_EQ(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), StatusNames[size_t(i)]);
        // No thousands separators, in the grid and in the read-only editors.
        EXPECT_EQ(edit(QStringLiteral("EdAnzDatensaetze"))->text(), QString::number(1204 * i));
        EXPECT_EQ(edit(QStringLiteral("edrestlaufzeit"))->text(), QStringLiteral("%1,00 h").arg(1020 - i));
        const QModelIndex rest =
            table->model()->index(view, table->dbModel()->columnOfField(QStringLiteral("RESTZEIT_POS")));
        EXPECT_EQ(rest.data().toString(), QStringLiteral("%1 h").arg(1000 - i));
        shot(Editor.get(), QStringLiteral("admin_vorgaben_status_%1").arg(i));
    }
}

TEST_F(VorgabenLimits, TheNavigatorMovesInTheGridsOrder)
{
    // The grid shows the orders by their remaining time, S9 first; the dataset holds them by number.
    TDBGrid *table = grid();
    auto shownAt = [&](int place) {
        return table->model()
            ->index(place, table->dbModel()->columnOfField(QStringLiteral("VERSUCHSNR")))
            .data()
            .toString();
    };
    ASSERT_EQ(shownAt(0), QStringLiteral("S9"));
    ASSERT_EQ(shownAt(1), QStringLiteral("S8"));
    click(nbFirst);
    EXPECT_EQ(current(), QStringLiteral("S9"));
    EXPECT_FALSE(navigator()->button(nbPrior)->isEnabled());
    click(nbNext);
    EXPECT_EQ(current(), QStringLiteral("S8"));
    EXPECT_EQ(table->currentIndex().row(), 1);
    click(nbPrior);
    EXPECT_EQ(current(), QStringLiteral("S9"));
    click(nbLast);
    EXPECT_EQ(current(), shownAt(table->model()->rowCount() - 1));
    EXPECT_FALSE(navigator()->button(nbNext)->isEnabled());
    // Sorted by number (a click on its header), the same buttons follow that order.
    QHeaderView *header = table->horizontalHeader();
    const int numberColumn = table->dbModel()->columnOfField(QStringLiteral("VERSUCHSNR"));
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(numberColumn) + header->sectionSize(numberColumn) / 2,
               header->height() / 2));
    click(nbFirst);
    EXPECT_EQ(current(), shownAt(0));
    click(nbNext);
    EXPECT_EQ(current(), shownAt(1));
    EXPECT_NE(shownAt(0), QStringLiteral("S9"));
}

TEST_F(VorgabenLimits, ReloadSavesWhatWasTypedFirst)
{
    go(QStringLiteral("S1"));
    Editor->AuftraegeGridChangeNode();
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("getippt"));
    ASSERT_TRUE(Module->Auftraege.editing());
    click(nbRefresh);
    EXPECT_FALSE(Module->Auftraege.editing());
    EXPECT_EQ(stored(QStringLiteral("S1"), QStringLiteral("BEZEICHNUNG")), QStringLiteral("getippt"));
    EXPECT_EQ(current(), QStringLiteral("S1"));
    EXPECT_EQ(edit(QStringLiteral("dxDBEdit1"))->text(), QStringLiteral("getippt"));
    // A row that cannot be saved as it stands stays in edit with what was typed.
    type(edit(QStringLiteral("EdMessnr")), QStringLiteral("***"));
    EXPECT_EQ(clickAnswering(nbRefresh, "OKBtn"), QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_TRUE(Module->Auftraege.editing());
    EXPECT_EQ(edit(QStringLiteral("EdMessnr"))->text(), QStringLiteral("***"));
    EXPECT_EQ(stored(QStringLiteral("S1"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));
}

} // namespace
