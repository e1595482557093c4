// The order editor's grid and its read-only editors on a real Firebird file: sorting and the key field by a
// click on a column header, the incremental search on the key field, the device-type pictures, and the
// texts the editors show for an empty value.

#include "vorgabentestutil.h"

#include "currencyedit.h"
#include "dbgrid.h"
#include "fovorgabenmessreihe.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QSortFilterProxyModel>

namespace {

class VorgabenGrid : public VorgabenTest
{
protected:
    QString orders() const override
    {
        return QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, STATUS, BAUTEILTYP, RESTZEIT_POS, T_SOLL, "
            "ANZAHLDATENSAETZE) VALUES ('V12', 'B-2', 'Angelegt', 2, 900, 150, 7);\n"
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, STATUS, BAUTEILTYP, RESTZEIT_POS) VALUES "
            "('ALPHA', 'C-1', 'Angelegt', 3, 10);\n"
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, STATUS, RESTZEIT_POS) VALUES "
            "('LAEUFT', 'A-9', 'Test aktiv', 50);\n");
    }
    void SetUp() override
    {
        VorgabenTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Module->Auftraege.recordCount(), 3);
    }
    // The order numbers in the grid's row order.
    QStringList shownOrder() const
    {
        QStringList numbers;
        const QAbstractItemModel *m = grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            numbers << m->index(r, 0).data().toString();
        return numbers;
    }
    void clickHeader(int section)
    {
        QHeaderView *header = grid()->horizontalHeader();
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

TEST_F(VorgabenGrid, HeaderClicksSortAndChooseTheKeyFieldOfTheIncrementalSearch)
{
    TDBGrid *table = grid();
    // At start: by the remaining time, the number as the key field.
    EXPECT_EQ(shownOrder(), (QStringList{"ALPHA", "LAEUFT", "V12"}));
    EXPECT_EQ(table->keyField(), QStringLiteral("VERSUCHSNR"));
    clickHeader(1); // "Teilenr."
    EXPECT_EQ(table->keyField(), QStringLiteral("TEILENR"));
    EXPECT_EQ(shownOrder(), (QStringList{"LAEUFT", "V12", "ALPHA"}));
    // Typing on the grid finds the first row whose key starts with the letters, in any letter case.
    table->setFocus();
    QTest::keyClicks(table, QStringLiteral("b-"));
    EXPECT_EQ(current(), QStringLiteral("V12"));
    EXPECT_EQ(table->searchText(), QStringLiteral("b-"));
    QTest::keyClick(table, Qt::Key_X); // nothing starts with "b-x": the letter is dropped
    EXPECT_EQ(table->searchText(), QStringLiteral("b-"));
    EXPECT_EQ(current(), QStringLiteral("V12"));
    shot(Editor.get(), QStringLiteral("admin_vorgaben_suche"));

    clickHeader(0); // "Versuch"
    EXPECT_EQ(table->keyField(), QStringLiteral("VERSUCHSNR"));
    EXPECT_TRUE(table->searchText().isEmpty());
    EXPECT_EQ(shownOrder(), (QStringList{"ALPHA", "LAEUFT", "V12"}));
    QTest::keyClicks(table, QStringLiteral("la"));
    EXPECT_EQ(current(), QStringLiteral("LAEUFT"));
}

TEST_F(VorgabenGrid, DeviceTypePicturesAndTheTextsOfEmptyValues)
{
    const QAbstractItemModel *m = grid()->model();
    const QStringList order = shownOrder();
    struct Device
    {
        const char *Number;
        const char *Text;
        bool Picture;
    };
    for (const Device &d :
         {Device{"V12", "IGBT", true}, Device{"ALPHA", "Mosfet", true}, Device{"LAEUFT", "", false}}) {
        const QModelIndex cell = m->index(int(order.indexOf(QString::fromLatin1(d.Number))), 3);
        EXPECT_EQ(cell.data().toString(), QString::fromLatin1(d.Text)) << d.Number;
        EXPECT_EQ(!cell.data(Qt::DecorationRole).value<QIcon>().isNull(), d.Picture) << d.Number;
    }
    // The same picture for the same type, another for the other type.
    const auto picture = [&](const char *number) {
        return m->index(int(order.indexOf(QString::fromLatin1(number))), 3)
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16, 16)
            .toImage();
    };
    EXPECT_NE(picture("V12"), picture("ALPHA"));

    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("V12")));
    EXPECT_EQ(edit(QStringLiteral("EdAnzDatensaetze"))->text(), QStringLiteral("7"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_SOLL"))->text(), QStringLiteral("150,0 °C"));
    EXPECT_EQ(combo(QStringLiteral("Ed_Bauteilart"))->currentText(), QStringLiteral("IGBT"));
    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("LAEUFT")));
    EXPECT_EQ(edit(QStringLiteral("EdAnzDatensaetze"))->text(), QStringLiteral("_____"));
    EXPECT_EQ(number(QStringLiteral("Ed_T_SOLL"))->text(), QStringLiteral("°C"));
    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("ALPHA")));
    EXPECT_EQ(combo(QStringLiteral("Ed_Bauteilart"))->currentText(), QStringLiteral("Mosfet"));
}

} // namespace
