// The order editor's number editors where there is no value to show: no current row at all (the last order
// deleted, a new order cancelled on an empty table, the editor opened on no orders) and an order whose
// fields are empty. They show their empty text, never the bound that stands for "no limit", and an empty
// field stays empty in the database until the operator enters a value. And the release, which needs an
// order and saves it with the checks of a save.

#include "vorgabentestutil.h"

namespace {

class VorgabenEmpty : public VorgabenTest
{
protected:
    QString orders() const override
    {
        return QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, U_SOLL, T_SOLL, T_MAX, SPEICHERFREQ, DAUER_POS, "
            "DAUER_NEG, I_MAX_POS, I_MAX_NEG) VALUES ('VOLL', 'Angelegt', 600, 150, 200, 5, 1000, 500, 10, "
            "20);\n"
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('LEER', 'Angelegt');\n");
    }

    // The text each number editor shows without a value: the temperature set-point its unit, the others
    // nothing.
    static QString emptyText(const QString &name)
    {
        return name == QStringLiteral("Ed_T_SOLL") ? QStringLiteral("°C") : QString();
    }
    static constexpr const char *Numbers[] = {
        "Ed_Speicherfreqgesamt", "Ed_DAuerpos", "Ed_DauerNeg", "Ed_I_MAX_pos",
        "Ed_I_MAX_neg",          "Ed_U_SOLL",   "Ed_T_SOLL",   "Ed_T_MAX"};

    // Every number editor shows its empty text, also after the operator clicked into it and left it.
    void expectAllEmpty(const char *path)
    {
        for (const char *name : Numbers) {
            TCurrencyEdit *e = number(QString::fromLatin1(name));
            EXPECT_EQ(e->text(), emptyText(QString::fromLatin1(name))) << path << " " << name;
            QTest::mouseClick(e, Qt::LeftButton);
            QTest::mouseClick(edit(QStringLiteral("EdBaunr")), Qt::LeftButton);
            EXPECT_EQ(e->text(), emptyText(QString::fromLatin1(name))) << path << " " << name << " left";
        }
    }
};

TEST_F(VorgabenEmpty, WithoutACurrentRowTheNumberEditorsShowNoNumber)
{
    go(QStringLiteral("VOLL"));
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->text(), QStringLiteral("600,0 V"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_SOLL"))->text(), QStringLiteral("150,0 °C"));

    // A search without a hit keeps the row and its values.
    grid()->setFocus();
    QTest::keyClicks(grid(), QStringLiteral("VOx"));
    EXPECT_EQ(current(), QStringLiteral("VOLL"));
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->text(), QStringLiteral("600,0 V"));

    // The last orders deleted: no row is left.
    for (const char *order : {"VOLL", "LEER"}) {
        go(QString::fromLatin1(order));
        clickAnswering(nbDelete, "OKBtn");
    }
    ASSERT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("0"));
    ASSERT_EQ(Module->Auftraege.recordCount(), 0);
    expectAllEmpty("deleted");
    shot(Editor.get(), QStringLiteral("admin_vorgaben_leer"));

    // A new order on the empty table shows its defaults; cancelled, nothing is left to show.
    click(nbInsert);
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->text(), QStringLiteral("20,0 V"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_SOLL"))->text(), QStringLiteral("8,0 °C"));
    click(nbCancel);
    ASSERT_EQ(Module->Auftraege.recordCount(), 0);
    expectAllEmpty("cancelled");

    // Closed and opened again on no orders.
    click(nbProgEnde);
    activate(Editor.get());
    expectAllEmpty("reopened");
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("0"));
}

TEST_F(VorgabenEmpty, AnEmptyFieldStaysEmptyUntilAValueIsEntered)
{
    go(QStringLiteral("LEER"));
    expectAllEmpty("empty fields");
    // Looking at the editors starts no edit and writes nothing.
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);

    // Another field saved: the empty numbers stay empty in the database.
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("nur Text"));
    click(nbPost);
    EXPECT_EQ(stored(QStringLiteral("LEER"),
                     QStringLiteral("BEZEICHNUNG || '/' || CAST(COALESCE(U_SOLL, -1) AS INTEGER) || '/' || "
                                    "CAST(COALESCE(T_SOLL, -1) AS INTEGER) || '/' || "
                                    "CAST(COALESCE(SPEICHERFREQ, -1) AS INTEGER)")),
              QStringLiteral("nur Text/-1/-1/-1"));

    // The unit standing for an empty set-point goes when the operator clicks in to type.
    TCurrencyEdit *tSoll = number(QStringLiteral("Ed_T_SOLL"));
    QTest::mouseClick(tSoll, Qt::LeftButton);
    EXPECT_EQ(tSoll->text(), QString());
    QTest::keyClicks(tSoll, QStringLiteral("150"));
    QTest::keyClick(tSoll, Qt::Key_Tab);
    EXPECT_EQ(tSoll->text(), QStringLiteral("150,0 °C"));
    // A step from no value lands on zero, never next to the bound for "no limit".
    TCurrencyEdit *uSoll = number(QStringLiteral("Ed_U_SOLL"));
    QTest::mouseClick(uSoll, Qt::LeftButton);
    QTest::keyClick(uSoll, Qt::Key_Up);
    EXPECT_EQ(uSoll->text(), QStringLiteral("0,0 V"));
    // The lowest storage interval, typed into an empty field, is a value like any other.
    TCurrencyEdit *freq = number(QStringLiteral("Ed_Speicherfreqgesamt"));
    QTest::mouseClick(freq, Qt::LeftButton);
    QTest::keyClicks(freq, QStringLiteral("1"));
    QTest::keyClick(freq, Qt::Key_Return);
    EXPECT_EQ(freq->text(), QStringLiteral("1 min"));
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(stored(QStringLiteral("LEER"),
                     QStringLiteral("CAST(U_SOLL AS INTEGER) || '/' || CAST(T_SOLL AS INTEGER) || '/' || "
                                    "SPEICHERFREQ")),
              QStringLiteral("0/150/1"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_SOLL"))->text(), QStringLiteral("150,0 °C"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_MAX"))->text(), QString()); // still empty after the reopen
}

// No orders at all.
class VorgabenNone : public VorgabenTest
{
};

TEST_F(VorgabenNone, ReleaseTakesTheChecksOfSaveAndNeedsAnOrder)
{
    ASSERT_EQ(Module->Auftraege.recordCount(), 0);
    // Nothing to release: no order comes of it.
    click(nbExport);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("0"));
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->text(), QString());

    // A new order released before it has a number: the notice of a save, nothing stored, still open.
    click(nbInsert);
    EXPECT_EQ(clickAnswering(nbExport, "OKBtn"), QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("0"));
    EXPECT_EQ(Editor->focusWidget(), edit(QStringLiteral("EdMessnr")));
    // With its number it is stored released, its remaining times its planned durations.
    type(edit(QStringLiteral("EdMessnr")), QStringLiteral("V30"));
    click(nbExport);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(
        stored(QStringLiteral("V30"), QStringLiteral("STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER) || "
                                                     "'/' || CAST(RESTZEIT_NEG AS INTEGER)")),
        QStringLiteral("Freigegeben/1000/1000"));
    EXPECT_EQ(current(), QStringLiteral("V30"));
}

// The grid was fitted to no rows: the first order saved and released shows whole in it, its number and its
// status wider than their captions.
TEST_F(VorgabenNone, TheFirstOrderSavedShowsWholeInTheGrid)
{
    const QString number = QStringLiteral("DEMO-001-LANGLAUF");
    click(nbInsert);
    type(edit(QStringLiteral("EdMessnr")), number);
    click(nbPost);
    ASSERT_EQ(current(), number);
    click(nbExport);
    ASSERT_EQ(stored(number, QStringLiteral("STATUS")), QStringLiteral("Freigegeben"));
    TDBGrid *g = grid();
    const QFontMetrics fm(g->font());
    const auto column = [&](const QString &caption) {
        for (int c = 0; c < g->dbModel()->columnCount(); ++c)
            if (g->dbModel()->headerData(c, Qt::Horizontal).toString() == caption)
                return c;
        return -1;
    };
    for (const auto &[caption, text] : {std::pair{QStringLiteral("Versuch"), number},
                                        std::pair{QStringLiteral("Status"), QStringLiteral("Freigegeben")}}) {
        const int c = column(caption);
        ASSERT_GE(c, 0) << qPrintable(caption);
        EXPECT_GT(g->columnWidth(c), fm.horizontalAdvance(text)) << qPrintable(caption) << " cut";
    }
    shot(Editor.get(), QStringLiteral("admin_vorgaben_first_order"));
}

} // namespace
