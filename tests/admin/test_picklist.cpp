// What the order editor releases is what the client offers: the client's own pick list, filled by its
// window's real code from the same database, lists the released order and none of the others.

#include "admintestutil.h"

#include "findwidget.h"
#include "foanlagenstatus.h"
#include "fovorgabenmessreihe.h"

#include <QComboBox>
#include <QToolButton>

namespace {

class PickList : public AdminTest
{
protected:
    // The client never reaches beyond this machine: a port where nothing listens.
    QByteArray iniContent() const override { return "[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=1\r\n"; }
};

TEST_F(PickList, TheClientListsTheReleasedOrderOnly)
{
    sql(QStringLiteral(
        "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG) VALUES ('A1', "
        "'Angelegt', 10, 10);\nINSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG) "
        "VALUES ('A2', 'Angelegt', 20, 20);\nINSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES "
        "('A3', 'Versuch beendet');"));
    {
        TFoVorgabenMessreihe editor;
        activate(&editor);
        ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("A2")));
        QTest::mouseClick(AdminWidget<TDBNavigator>(&editor, QStringLiteral("DBNavi"))->button(nbExport),
                          Qt::LeftButton);
        ASSERT_EQ(stored(QStringLiteral("A2"), QStringLiteral("STATUS")), QStringLiteral("Freigegeben"));
        QTest::mouseClick(AdminWidget<TDBNavigator>(&editor, QStringLiteral("DBNavi"))->button(nbProgEnde),
                          Qt::LeftButton);
    }
    UseStatusTable(TStatusTable::Client);
    TFoAnlagenstatus client;
    activate(&client);
    QComboBox *list = zarvtest::FindWidget<QComboBox>(&client, QStringLiteral("LookupAuftrag"));
    ASSERT_TRUE(WaitUntil([&] { return list->count() > 0; }, 5000));
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->itemText(i);
    EXPECT_EQ(offered, QStringList{QStringLiteral("A2")});
    client.close();
}

} // namespace
