// The data-aware controls on a real Firebird file: the grid's model and its formats, the editors bound
// to fields, and the navigator with its hooks, used with keys and clicks.

#include "comboselect.h"
#include "dbfieldlink.h"
#include "dbformat.h"
#include "dbgrid.h"
#include "dbnavigator.h"
#include "dmzarv.h"
#include "errguard.h"
#include "firebirdtest.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "widgettest.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One case: a format string, a value, and the text it must give with a comma as the decimal
// separator.
struct FormatCase
{
    const char *Format;
    double Value;
    const char *Text;
};

class Format : public testing::TestWithParam<FormatCase>
{
};

TEST_P(Format, NumbersInTheDesignedFormats)
{
    // Set in each case because the expected texts use a comma.
    SetDecimalSeparator(QLatin1Char(','));
    const FormatCase &c = GetParam();
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.Format), c.Value), QString::fromUtf8(c.Text));
}

// A leading comma gives no group separator in these texts (1234567.6 → "1234568 h"). A "#" digit
// is dropped when it is zero (0.5 with "#.##" → ",5"). A second section formats negatives, and
// "(0.00)" turns −2.5 into "(2,50)". A third section formats zero, and its quoted text is copied.
// A value that rounds to zero prints without a sign (−0.0001 → "0,000").
INSTANTIATE_TEST_SUITE_P(
    Cases, Format,
    testing::Values(FormatCase{",0.00 h", 1500, "1500,00 h"}, FormatCase{",0.00 h", 0.004, "0,00 h"},
                    FormatCase{",0 h;-,0 h", -12.4, "-12 h"},
                    FormatCase{",0 h;-,0 h", 1234567.6, "1234568 h"},
                    FormatCase{",0 min;-,0 min", 5, "5 min"}, FormatCase{"0.000", 1.23456, "1,235"},
                    FormatCase{"0.000", -0.0001, "0,000"}, FormatCase{"0.0 V", -3.75, "-3,8 V"},
                    FormatCase{",0", 999, "999"}, FormatCase{",0", 1000, "1000"},
                    FormatCase{"#.##", 0.5, ",5"}, FormatCase{"0.##", 2, "2"},
                    FormatCase{"0.00;-0.00;'kein Wert'", 0, "kein Wert"},
                    FormatCase{"0.00;(0.00)", -2.5, "(2,50)"},
                    FormatCase{",0.000 \xC2\xB5"
                               "A",
                               500000,
                               "500000,000 \xC2\xB5"
                               "A"}));

TEST(FormatField, NullTextDatesAndPlainValues)
{
    SetDecimalSeparator(QLatin1Char(','));
    // A NULL value gives the NULL text unchanged, not a formatted zero.
    EXPECT_EQ(FormatFieldValue(QVariant(), TFieldType::Float, QStringLiteral(",0.00 h"),
                               QStringLiteral("____,__ h")),
              QStringLiteral("____,__ h"));
    EXPECT_EQ(FormatFieldValue(QDate(2026, 3, 1), TFieldType::Date, QString()), QStringLiteral("01.03.2026"));
    // In "dd.mm.yyyy hh:mm" the first mm is the month and the one after hh: is the minutes, which
    // is why 8:05:07 gives "08:05".
    EXPECT_EQ(FormatFieldValue(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 7)), TFieldType::Timestamp,
                               QStringLiteral("dd.mm.yyyy hh:mm")),
              QStringLiteral("01.03.2026 08:05"));
    // Without a format, floats use the decimal separator and integers print plain.
    EXPECT_EQ(FormatFieldValue(2.5, TFieldType::Float, QString()), QStringLiteral("2,5"));
    EXPECT_EQ(FormatFieldValue(42, TFieldType::Integer, QString()), QStringLiteral("42"));
}

// A program start in a temporary folder, a fresh database file and the order module on it.
class DataAware : public testing::Test
{
protected:
    void SetUp() override
    {
        Env.ProgramName = QStringLiteral("ZARVAdmin");
        Env.DebugMode = false;
        // A failed start ends the test with the environment's error text.
        ASSERT_TRUE(Env.start()) << Env.Error.toStdString();
        // Three rows are inserted. V1 fills every column the tests read. V2 has no RESTZEIT_POS.
        // A3 has only number, status and duration, so A3 is the row for NULL cases. COMMIT makes
        // them visible to other connections.
        ASSERT_TRUE(
            RunIsql(Env.Db.ConnectName,
                    QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, RESTZEIT_POS, "
                                   "TEMPREGELUNG_AKTIV, BAUTEILTYP) VALUES ('V1', 'Angelegt', 1000, 1500, "
                                   "1, 2);\n"
                                   "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, "
                                   "TEMPREGELUNG_AKTIV, BAUTEILTYP) VALUES ('V2', 'Freigegeben', 500, 0, "
                                   "3);\n"
                                   "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS) VALUES ('A3', "
                                   "'Angelegt', 20);\nCOMMIT;\n")));
        // The dataset opened at start is closed and reopened so that it reads the rows committed
        // through isql, after which it must hold 3 rows.
        Env.Module->Auftraege.close();
        Env.Module->Auftraege.setSelectSQL(Env.Module->Auftraege.selectSQL());
        Env.Module->Auftraege.open();
        ASSERT_EQ(Env.Module->Auftraege.recordCount(), 3);
        Env.Module->Auftraege.first();
    }
    void TearDown() override { Env.stop(); }
    // The rows as the database has them now.
    QString stored(const QString &number, const QString &column)
    {
        // Reads a value straight from the database file through isql. With headings off, trimming
        // leaves only the value.
        QString out;
        RunIsql(Env.Db.ConnectName,
                QStringLiteral("SET HEADING OFF;\nSELECT ") + column +
                    QStringLiteral(" FROM AUFTRAEGE WHERE VERSUCHSNR = '") + number + QStringLiteral("';\n"),
                &out);
        return out.trimmed();
    }
    void locate(const QString &number)
    {
        // A failed ASSERT in a void helper returns from the helper only, and the test then goes
        // on.
        ASSERT_TRUE(Env.Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), number));
    }
    static void activate(QWidget *w)
    {
        // QTest keys and clicks need an active window, so the helper waits until the widget is
        // active.
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    static void shot(QWidget *w, const QString &name) { SaveScreenshot(w, name); }

    TProgramTestEnv Env;
};

TEST_F(DataAware, GridShowsFormattedCellsFollowsTheDatasetAndEditsByKeys)
{
    TDBGrid grid;
    // The column fields are filled as field name, title, display format, NULL text and then a
    // value-to-text function.
    grid.addColumn({QStringLiteral("VERSUCHSNR"), QStringLiteral("Versuch"), {}, {}, {}, {}});
    grid.addColumn({QStringLiteral("RESTZEIT_POS"),
                    QStringLiteral("Restzeit POS"),
                    QStringLiteral(",0 h;-,0 h"),
                    QStringLiteral("-"),
                    {},
                    {}});
    // BAUTEILTYP 2 shows IGBT and any other value Mosfet. A3's NULL shows the empty NULL text
    // instead, so the function is not used for NULL.
    grid.addColumn(
        {QStringLiteral("BAUTEILTYP"),
         QStringLiteral("Bauteilart"),
         {},
         {},
         [](const QVariant &v) { return v.toInt() == 2 ? QStringLiteral("IGBT") : QStringLiteral("Mosfet"); },
         {}});
    grid.setDataSource(&Env.Module->DSAuftraege);
    grid.resize(600, 200);
    activate(&grid);
    TDBTableModel &m = *grid.dbModel();
    ASSERT_EQ(m.rowCount(), 3);
    locate(QStringLiteral("V1"));
    // Model rows follow the dataset's record numbers, so recNo serves as the model row.
    const int v1 = Env.Module->Auftraege.recNo();
    EXPECT_EQ(m.cellText(v1, 1), QStringLiteral("1500 h"));
    EXPECT_EQ(m.cellText(v1, 2), QStringLiteral("IGBT"));
    locate(QStringLiteral("A3"));
    // A3 has NULL RESTZEIT_POS, so the column's NULL text "-" shows.
    EXPECT_EQ(m.cellText(Env.Module->Auftraege.recNo(), 1), QStringLiteral("-"));
    EXPECT_EQ(m.cellText(Env.Module->Auftraege.recNo(), 2), QString()); // NULL: its NULL text
    // The grid follows the dataset, and the dataset the grid.
    EXPECT_EQ(grid.datasetRow(grid.currentIndex().row()), Env.Module->Auftraege.recNo());
    grid.setFocus();
    // Ctrl+Home moves the grid to its first view row, and the dataset follows.
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Env.Module->Auftraege.recNo(), grid.datasetRow(0));

    // Sorting by a header click orders the view, not the dataset.
    grid.setSortingEnabled(true);
    // A click 5 pixels inside the first header section sorts by VERSUCHSNR ascending: A3, V1, V2.
    // View row 0 then maps to A3 and view row 2 to V2, while the dataset's own order is unchanged.
    const int headerX = grid.horizontalHeader()->sectionViewportPosition(0) + 5;
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(headerX, 5));
    EXPECT_EQ(m.cellText(grid.datasetRow(0), 0), QStringLiteral("A3"));
    EXPECT_EQ(m.cellText(grid.datasetRow(2), 0), QStringLiteral("V2"));

    // Incremental search: "v2" finds V2 whatever the case; a letter that finds nothing is dropped.
    grid.setKeyField(QStringLiteral("VERSUCHSNR"));
    // "v2" moves the dataset to V2. Adding "x" would give "v2x", which matches nothing, so the
    // letter is dropped.
    QTest::keyClicks(&grid, QStringLiteral("v2x"));
    EXPECT_EQ(grid.searchText(), QStringLiteral("v2"));
    EXPECT_EQ(Env.Module->Auftraege.fieldByName(QStringLiteral("VERSUCHSNR"))->asString(),
              QStringLiteral("V2"));
    shot(&grid, QStringLiteral("dataaware_grid_search"));
    QTest::keyClick(&grid, Qt::Key_Backspace);
    EXPECT_EQ(grid.searchText(), QStringLiteral("v"));

    // Editing a cell by keys: F2, type, Enter puts the row into edit; moving to another row saves it.
    grid.clearSearch();
    Env.Module->DSAuftraege.setAutoEdit(true);
    locate(QStringLiteral("V2"));
    // After sorting, view rows differ from dataset rows, so viewRow maps V2's record number into
    // the sort model.
    const QModelIndex cell = grid.sortModel()->index(grid.viewRow(Env.Module->Auftraege.recNo()), 0);
    grid.setCurrentIndex(cell);
    QTest::keyClick(&grid, Qt::Key_F2);
    // After F2 the cell's editor has the focus, and that editor is not the grid itself.
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor != &grid);
    // Ctrl+A selects the old text so the typed text replaces V2.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("V2b"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The item view hands the typed text over from its event loop.
    EXPECT_TRUE(WaitUntil([this] { return Env.Module->Auftraege.state() == TDatasetState::Edit; }, 2000));
    // While the row is in edit, its vertical header shows "I".
    EXPECT_EQ(m.headerData(Env.Module->Auftraege.recNo(), Qt::Vertical).toString(), QStringLiteral("I"));
    // Leaving the row posts it. The database then has V2b carrying V2's status.
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(Env.Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(stored(QStringLiteral("V2b"), QStringLiteral("STATUS")), QStringLiteral("Freigegeben"));

    // Without AutoEdit a cell cannot be edited; a read-only model never.
    Env.Module->DSAuftraege.setAutoEdit(false);
    // With AutoEdit off, the model gives no editable flag. A read-only model gives none even with
    // AutoEdit on.
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    Env.Module->DSAuftraege.setAutoEdit(true);
    m.setReadOnly(true);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);

    // A disabled data source shows no rows.
    Env.Module->DSAuftraege.setEnabled(false);
    EXPECT_EQ(grid.model()->rowCount(), 0);
    Env.Module->DSAuftraege.setEnabled(true);
    EXPECT_EQ(grid.model()->rowCount(), 3);
}

TEST_F(DataAware, GridOverAHundredThousandRows)
{
    // A read-only dataset of 100 000 generated rows (five crossed sets of ten digits).
    TDataset big(QStringLiteral("Big"));
    big.setTransaction(&Env.Module->TaMessdaten);
    big.addField(QStringLiteral("N"), TFieldType::Integer);
    big.addField(QStringLiteral("X"), TFieldType::Float);
    // One derived table of ten rows, 0 to 9, taken from Firebird's one-row system table
    // RDB$DATABASE.
    const QString digits =
        QStringLiteral("(SELECT 0 D FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE "
                       "UNION ALL SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM "
                       "RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE UNION ALL SELECT 5 "
                       "FROM RDB$DATABASE UNION ALL SELECT 6 FROM RDB$DATABASE UNION ALL SELECT "
                       "7 FROM RDB$DATABASE UNION ALL SELECT 8 FROM RDB$DATABASE UNION ALL "
                       "SELECT 9 FROM RDB$DATABASE)");
    // Five crossed copies give 10^5 rows. N spans 0 to 99999 and X = N·0.25, so the last row has X
    // = 24999.75, shown as "24999,75 h".
    big.setSelectSQL(QStringLiteral("SELECT a.D*10000+b.D*1000+c.D*100+d.D*10+e.D AS N, "
                                    "(a.D*10000+b.D*1000+c.D*100+d.D*10+e.D)*0.25 AS X FROM ") +
                     digits + QStringLiteral(" a, ") + digits + QStringLiteral(" b, ") + digits +
                     QStringLiteral(" c, ") + digits + QStringLiteral(" d, ") + digits +
                     QStringLiteral(" e ORDER BY 1"));
    ASSERT_NO_THROW(big.open());
    ASSERT_EQ(big.recordCount(), 100000);
    TDataSource source(QStringLiteral("DSBig"), &big);
    TDBGrid grid;
    grid.addColumn({QStringLiteral("N"), {}, {}, {}, {}, {}});
    grid.addColumn({QStringLiteral("X"), QStringLiteral("X [h]"), QStringLiteral("0.00 h"), {}, {}, {}});
    // The model is made read-only, so the flags checked at the end carry no editable flag.
    grid.dbModel()->setReadOnly(true);
    grid.setDataSource(&source);
    grid.resize(300, 300);
    grid.show();
    EXPECT_EQ(grid.model()->rowCount(), 100000);
    // Dataset rows are zero-based, so the last of 100 000 is 99999.
    grid.goToLastRow();
    EXPECT_EQ(big.recNo(), 99999);
    EXPECT_EQ(grid.dbModel()->cellText(99999, 1), QStringLiteral("24999,75 h"));
    // Moving the dataset moves the grid's current row to the matching view row.
    big.setRecNo(50000);
    EXPECT_EQ(grid.datasetRow(grid.currentIndex().row()), 50000);
    // The descending sort puts N = 99999 first, while the current row stays on dataset row 50000.
    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(grid.dbModel()->cellText(grid.datasetRow(0), 0), QStringLiteral("99999"));
    EXPECT_EQ(grid.datasetRow(grid.currentIndex().row()), 50000); // the current row stays current
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(DataAware, EditorsShowTheFieldAndWriteWhatTheOperatorChanges)
{
    QWidget form;
    // The widgets get the form as parent through the layout and are deleted with it.
    auto *layout = new QVBoxLayout(&form);
    auto *number = new QLineEdit;
    auto *rest = new QLineEdit;
    auto *dauer = new QDoubleSpinBox;
    auto *tsoll = new QDoubleSpinBox;
    auto *regel = new QCheckBox(QStringLiteral("Temp.regelung aktiv"));
    auto *typ = new QComboBox;
    typ->addItem(QStringLiteral("IGBT"), 2);
    typ->addItem(QStringLiteral("Mosfet"), 3);
    for (QWidget *w :
         {static_cast<QWidget *>(number), static_cast<QWidget *>(rest), static_cast<QWidget *>(dauer),
          static_cast<QWidget *>(tsoll), static_cast<QWidget *>(regel), static_cast<QWidget *>(typ)})
        layout->addWidget(w);
    // QDoubleSpinBox defaults to a maximum of 99.99, which would clip the stored 1000 and the
    // typed 750.
    dauer->setRange(0, 2000);
    tsoll->setRange(0, 300);
    tsoll->setDecimals(1);
    auto *lNumber = new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("VERSUCHSNR"), number);
    auto *lRest = new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("RESTZEIT_POS"), rest);
    // The formatted value shows while a value is present. The NULL text shows for NULL, and the
    // field cannot be edited.
    lRest->setDisplayFormat(QStringLiteral(",0.00 h"));
    lRest->setNullText(QStringLiteral("____,__ h"));
    lRest->setReadOnly(true);
    new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("DAUER_POS"), dauer);
    auto *lT = new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("T_SOLL"), tsoll);
    // A NULL T_SOLL shows "°C" in the spin box's line edit.
    lT->setNullText(QStringLiteral("°C"));
    new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("TEMPREGELUNG_AKTIV"), regel);
    new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("BAUTEILTYP"), typ);
    // linkOf returns the link made for that widget.
    EXPECT_EQ(TDBFieldLink::linkOf(number), lNumber);
    activate(&form);

    locate(QStringLiteral("V1"));
    EXPECT_EQ(number->text(), QStringLiteral("V1"));
    // 1500 with ",0.00 h" gives "1500,00 h".
    EXPECT_EQ(rest->text(), QStringLiteral("1500,00 h"));
    EXPECT_EQ(dauer->value(), 1000);
    EXPECT_TRUE(regel->isChecked());
    EXPECT_EQ(typ->currentText(), QStringLiteral("IGBT"));
    locate(QStringLiteral("A3"));
    // A3 has NULL in these fields, so the line edit shows the NULL text, the check box is
    // unchecked and the combo has no entry (-1).
    EXPECT_EQ(rest->text(), QStringLiteral("____,__ h"));
    EXPECT_EQ(tsoll->findChild<QLineEdit *>()->text(), QStringLiteral("°C"));
    EXPECT_FALSE(regel->isChecked());
    EXPECT_EQ(typ->currentIndex(), -1);
    EXPECT_TRUE(rest->isReadOnly());

    // Without AutoEdit typing starts no edit and the editor keeps the stored value.
    Env.Module->DSAuftraege.setAutoEdit(false);
    // Without AutoEdit the line edit is read-only, and a click does not change the check box.
    EXPECT_TRUE(number->isReadOnly());
    QTest::mouseClick(regel, Qt::LeftButton);
    EXPECT_FALSE(regel->isChecked());
    EXPECT_EQ(Env.Module->Auftraege.state(), TDatasetState::Browse);

    // With AutoEdit each editor writes into the row: typing, the spin box, the check box, the pick list.
    Env.Module->DSAuftraege.setAutoEdit(true);
    // Typing replaces the selected text. The first key puts the row into edit, and the field holds
    // the text before any post.
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("A3-x"));
    EXPECT_EQ(Env.Module->Auftraege.state(), TDatasetState::Edit);
    EXPECT_EQ(number->text(), QStringLiteral("A3-x"));
    EXPECT_EQ(Env.Module->AuftraegeVERSUCHSNR->asString(), QStringLiteral("A3-x"));
    dauer->setFocus();
    dauer->selectAll();
    QTest::keyClicks(dauer, QStringLiteral("750"));
    // Return commits the typed spin box value into DAUER_POS.
    QTest::keyClick(dauer, Qt::Key_Return);
    EXPECT_EQ(Env.Module->AuftraegeDAUER_POS->asInteger(), 750);
    // The check box writes the integers 1 and 0.
    QTest::mouseClick(regel, Qt::LeftButton);
    EXPECT_EQ(Env.Module->AuftraegeTEMPREGELUNG_AKTIV->value(), QVariant(1));
    QTest::mouseClick(regel, Qt::LeftButton);
    EXPECT_EQ(Env.Module->AuftraegeTEMPREGELUNG_AKTIV->value(), QVariant(0));
    // The pick list as a person uses it: open the popup, choose "Mosfet".
    ASSERT_TRUE(zarvtest::ChooseComboItem(typ, 1));
    EXPECT_EQ(typ->currentText(), QStringLiteral("Mosfet"));
    EXPECT_EQ(Env.Module->AuftraegeBAUTEILTYP->value(), QVariant(3));
    shot(&form, QStringLiteral("dataaware_editors"));
    // After the post, the three columns are read joined as "750/0/3".
    ASSERT_TRUE(Env.Module->Auftraege.post());
    EXPECT_EQ(stored(QStringLiteral("A3-x"),
                     QStringLiteral("DAUER_POS || '/' || TEMPREGELUNG_AKTIV || '/' || BAUTEILTYP")),
              QStringLiteral("750/0/3"));
    // Cancel puts the editors back to the stored row.
    Env.Module->Auftraege.edit();
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("zz"));
    // Cancel drops the typed "zz", and the editor shows the stored number again.
    Env.Module->Auftraege.cancel();
    EXPECT_EQ(number->text(), QStringLiteral("A3-x"));
}

TEST_F(DataAware, NavigatorMovesEditsAndCallsItsHooks)
{
    TDBNavigator nav;
    // Only the buttons in this list are shown.
    nav.setVisibleButtons({nbFirst, nbPriorSet, nbPrior, nbNext, nbNextSet, nbLast, nbInsert, nbCopyRecord,
                           nbDelete, nbEdit, nbPost, nbCancel, nbRefresh, nbExport, nbProgEnde});
    nav.setHint(nbFirst, QStringLiteral("Erster Datensatz"));
    // nbCopyRecord copies every field except AUFTRAGKEY.
    nav.setCopySkipFields({QStringLiteral("AUFTRAGKEY")});
    QStringList calls;
    bool stopPost = false;
    // The hook records each call. It stops the action by setting carryOut to false, and only for a
    // post while stopPost is true.
    nav.BeforeAction = [&](TNavigateBtn b, bool &carryOut) {
        calls << QStringLiteral("before %1").arg(int(b));
        if (b == nbPost && stopPost)
            carryOut = false;
    };
    nav.AfterAction = [&](TNavigateBtn b) { calls << QStringLiteral("after %1").arg(int(b)); };
    nav.show();
    EXPECT_EQ(nav.hint(nbFirst), QStringLiteral("Erster Datensatz"));
    EXPECT_EQ(nav.button(nbFirst)->toolTip(), QStringLiteral("Erster Datensatz"));

    // Unbound: the data buttons are off; a button of the window's own still reaches AfterAction only.
    EXPECT_FALSE(nav.button(nbNext)->isEnabled());
    // nbProgEnde works without a data source, and it reaches only AfterAction.
    QTest::mouseClick(nav.button(nbProgEnde), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{QStringLiteral("after %1").arg(int(nbProgEnde))});
    calls.clear();

    nav.setDataSource(&Env.Module->DSAuftraege);
    TDataset &a = Env.Module->Auftraege;
    a.first();
    // On the first row Prior is off, and Post is off while browsing.
    EXPECT_FALSE(nav.button(nbPrior)->isEnabled());
    EXPECT_FALSE(nav.button(nbPost)->isEnabled());
    QTest::mouseClick(nav.button(nbNext), Qt::LeftButton);
    EXPECT_EQ(a.recNo(), 1);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("before %1").arg(int(nbNext)),
                                  QStringLiteral("after %1").arg(int(nbNext))}));
    QTest::mouseClick(nav.button(nbNextSet), Qt::LeftButton); // ten on, held at the last row
    // With three rows the jump stops at row 2, where Last is disabled.
    EXPECT_EQ(a.recNo(), 2);
    EXPECT_FALSE(nav.button(nbLast)->isEnabled());
    QTest::mouseClick(nav.button(nbPriorSet), Qt::LeftButton);
    // The jump back from row 2 stops at row 0.
    EXPECT_EQ(a.recNo(), 0);

    // Edit, then a post the hook stops: the row stays in edit; the next post saves.
    QTest::mouseClick(nav.button(nbEdit), Qt::LeftButton);
    EXPECT_TRUE(a.editing());
    EXPECT_TRUE(nav.button(nbPost)->isEnabled());
    const QString number = Env.Module->AuftraegeVERSUCHSNR->asString();
    // Changes one field so the post has something to write.
    Env.Module->AuftraegeBEZEICHNUNG->setValue(QStringLiteral("geändert"));
    stopPost = true;
    calls.clear();
    QTest::mouseClick(nav.button(nbPost), Qt::LeftButton);
    EXPECT_TRUE(a.editing());
    EXPECT_EQ(calls.size(), 2); // the after hook runs also when the action did not
    stopPost = false;
    // With stopPost false the post goes through, and BEZEICHNUNG is stored for the row's number.
    QTest::mouseClick(nav.button(nbPost), Qt::LeftButton);
    EXPECT_FALSE(a.editing());
    EXPECT_EQ(stored(number, QStringLiteral("BEZEICHNUNG")), QStringLiteral("geändert"));

    // Copy: every field of the row, but not the skipped key; then post gives the copy its own key.
    locate(QStringLiteral("V1"));
    // V1's key is kept to compare with the copy's key.
    const qint32 key = Env.Module->AuftraegeAUFTRAGKEY->asInteger();
    QTest::mouseClick(nav.button(nbCopyRecord), Qt::LeftButton);
    ASSERT_EQ(a.state(), TDatasetState::Insert);
    // The copy is in insert with V1's values, except the skipped key, which stays NULL.
    EXPECT_TRUE(Env.Module->AuftraegeAUFTRAGKEY->isNull());
    EXPECT_EQ(Env.Module->AuftraegeRESTZEIT_POS->asFloat(), 1500);
    Env.Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("V1-Kopie"));
    QTest::mouseClick(nav.button(nbPost), Qt::LeftButton);
    // After the post the copy has a key different from V1's, and it carries V1's duration.
    EXPECT_NE(Env.Module->AuftraegeAUFTRAGKEY->asInteger(), key);
    EXPECT_EQ(stored(QStringLiteral("V1-Kopie"), QStringLiteral("DAUER_POS")), QStringLiteral("1000"));

    // Insert and cancel leave nothing; delete removes the row; refresh reads the rows again.
    const int rows = a.recordCount();
    QTest::mouseClick(nav.button(nbInsert), Qt::LeftButton);
    EXPECT_EQ(a.recordCount(), rows + 1);
    QTest::mouseClick(nav.button(nbCancel), Qt::LeftButton);
    EXPECT_EQ(a.recordCount(), rows);
    locate(QStringLiteral("V1-Kopie"));
    QTest::mouseClick(nav.button(nbDelete), Qt::LeftButton);
    EXPECT_EQ(a.recordCount(), rows - 1);
    EXPECT_EQ(stored(QStringLiteral("V1-Kopie"), QStringLiteral("COUNT(*)")), QStringLiteral("0"));
    // This row is committed outside the dataset and shows only after refresh.
    RunIsql(
        Env.Db.ConnectName,
        QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('X9', 'Angelegt');\nCOMMIT;\n"));
    locate(QStringLiteral("V1"));
    QTest::mouseClick(nav.button(nbRefresh), Qt::LeftButton);
    EXPECT_EQ(a.recordCount(), rows);
    EXPECT_EQ(Env.Module->AuftraegeVERSUCHSNR->asString(), QStringLiteral("V1")); // the position is kept

    // A hidden button; a closed dataset: no before hook, the after hook still runs.
    nav.setButtonVisible(nbDelete, false);
    // The hidden button stays out of view for the screenshot.
    EXPECT_FALSE(nav.buttonVisible(nbDelete));
    shot(&nav, QStringLiteral("dataaware_navigator"));
    a.close();
    calls.clear();
    // With the dataset closed, nbExport skips the before hook but still calls the after hook.
    QTest::mouseClick(nav.button(nbExport), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{QStringLiteral("after %1").arg(int(nbExport))});
    a.open();
}

} // namespace

// When the row cannot go into edit (here: a control that reacts to the edit fails in the database, as a
// lock conflict would), the grid and the editors refuse what was typed and the program goes on; the
// reason is in the log, once per distinct text, with the place that let it go.
TEST_F(DataAware, AnEditTheDatabaseLayerRefusesIsLoggedOnce)
{
    // The swallowed-error state is reset so earlier tests do not count. Logging is switched on for
    // the ErrInfo entries read below.
    ResetSwallowedErrors();
    COM_Logging = true;
    const QString refusal = QStringLiteral("Sperrkonflikt: der Datensatz wird gerade bearbeitet");
    bool refuse = true;
    TDataset &a = Env.Module->Auftraege;
    // guard is the connection's context object. When it is destroyed at the end of the test, the
    // throwing lambda is disconnected.
    QObject guard;
    // Throws EDatabaseError each time the dataset enters Edit while refuse is true.
    QObject::connect(&a, &TDataset::stateChanged, &guard, [&] {
        if (refuse && a.state() == TDatasetState::Edit)
            throw EDatabaseError(refusal);
    });
    // Collects the texts of queued log items whose category, after trimming, is ErrInfo.
    auto swallowed = [] {
        QStringList texts;
        if (LogFile)
            for (const TLogItem &item : LogFile->QueuedItems())
                if (item.Category.trimmed() == QStringLiteral("ErrInfo"))
                    texts << item.Text;
        return texts;
    };
    Env.Module->DSAuftraege.setAutoEdit(true);

    TDBGrid grid;
    grid.addColumn({QStringLiteral("VERSUCHSNR"), QStringLiteral("Versuch"), {}, {}, {}, {}});
    grid.setDataSource(&Env.Module->DSAuftraege);
    grid.resize(400, 160);
    activate(&grid);
    locate(QStringLiteral("V2"));
    const int row = a.recNo();
    // Typed into the cell twice, the row given back between: the same refusal is logged once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        grid.setCurrentIndex(grid.sortModel()->index(grid.viewRow(row), 0));
        QTest::keyClick(&grid, Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && editor != &grid);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("V2z"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The item view hands the typed text over from its event loop; the refusal comes as the row
        // goes into edit.
        EXPECT_TRUE(WaitUntil([&] { return a.state() == TDatasetState::Edit; }, 2000));
        // The same text is refused on both attempts, yet there is still one entry after the
        // second.
        EXPECT_EQ(swallowed().size(), 1);
        // The cell keeps V2. Cancel then returns the row to browse for the next attempt.
        EXPECT_EQ(grid.dbModel()->cellText(row, 0), QStringLiteral("V2"));
        a.cancel();
    }
    // The entry names where the error was caught, TDBTableModel.setData, followed by the refusal
    // text.
    EXPECT_EQ(swallowed(), QStringList{QStringLiteral("TDBTableModel.setData: ") + refusal});
    // V2 is still stored once, so nothing typed reached the database.
    EXPECT_EQ(stored(QStringLiteral("V2"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));
    grid.hide();

    // A bound editor: the keystroke is refused, the editor shows the stored value again.
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *number = new QLineEdit;
    layout->addWidget(number);
    new TDBFieldLink(&Env.Module->DSAuftraege, QStringLiteral("VERSUCHSNR"), number);
    activate(&form);
    locate(QStringLiteral("V1"));
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("Q"));
    // The keystroke's refusal comes from another place, so it is a second distinct entry.
    EXPECT_TRUE(WaitUntil([&] { return swallowed().size() == 2; }, 2000));
    EXPECT_EQ(swallowed().value(1), QStringLiteral("TDBFieldLink.beginEdit: ") + refusal);
    a.cancel();
    // After cancel the line edit shows the stored V1 again.
    EXPECT_EQ(number->text(), QStringLiteral("V1"));
    // Refusing is switched off and the swallowed-error state reset, so later tests see neither.
    refuse = false;
    ResetSwallowedErrors();
}
