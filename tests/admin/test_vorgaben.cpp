// The order editor on a real Firebird file, used through its navigator, editors and dialogs as the
// operator uses them.

#include "vorgabentestutil.h"

#include "comboselect.h"
#include "currencyedit.h"
#include "dbgrid.h"
#include "dialoganswer.h"
#include "fomain.h"
#include "fovorgabenmessreihe.h"
#include "xrlib_str.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QToolButton>

namespace {

// Fixture for the order editor. Its settings give Ed_T_MAX zero decimals and the unit K, and it
// holds the two orders below. Several tests depend on these orders' exact values.
class Vorgaben : public VorgabenTest
{
protected:
    // Only the Eingaben keys for Ed_T_MAX are given, so the ",0 K" format checked later comes from
    // here. The design-limit keys such as Ed_I_MAX_pos_Max are absent at the start.
    QByteArray iniContent() const override
    {
        return "[Eingaben]\r\nEd_T_MAX_NkStellen=0\r\nEd_T_MAX_Einheit=K\r\n";
    }
    // V12 is 'Angelegt' with DAUER 1000/500 and 900 remaining hours, TEILENR T-7, BAUTEILTYP 2 and
    // regulation on. LAEUFT is 'Test aktiv' with 50 remaining hours and no BEZEICHNUNG. The
    // release, copy, sort and edit-rights tests trace their expected strings back to these
    // numbers.
    QString orders() const override
    {
        return QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, STATUS, DAUER_POS, DAUER_NEG, SPEICHERFREQ, "
            "TEMPREGELUNG_AKTIV, BAUTEILTYP, BT01, KOMMENTAR, DATUM, U_SOLL, ERSTE_MESSUNG, LETZTE_MESSUNG, "
            "ANZAHLDATENSAETZE, RESTZEIT_POS) VALUES ('V12', 'T-7', 'Angelegt', 1000, 500, 5, 1, 2, "
            "'IGBT-1', "
            "'zwei Zeilen', '2026-03-01', 600, '2026-03-01 08:00', '2026-03-02 08:00', 7, 900);\n"
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG, RESTZEIT_POS) VALUES "
            "('LAEUFT', "
            "'Test aktiv', 100, 100, 50);\n");
    }
    // A fatal failure in the base set-up leaves no editor or module to check, so the count is
    // skipped then. Otherwise it confirms that the module's dataset sees both inserted orders
    // before any test starts.
    void SetUp() override
    {
        VorgabenTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Module->Auftraege.recordCount(), 2);
    }
};

TEST_F(Vorgaben, FirstShowingHintsLimitsAndFormats)
{
    EXPECT_EQ(Editor->windowTitle(), QStringLiteral("Bearbeiten Vorgaben Messreihe"));
    // The grid starts on its last row, sorted by the remaining time.
    TDBGrid *table = grid();
    // With the rows ordered by remaining time, LAEUFT (50) comes first and V12 (900) last, so the
    // starting row is V12.
    EXPECT_EQ(table->currentIndex().row(), table->model()->rowCount() - 1);
    EXPECT_EQ(current(), QStringLiteral("V12")); // 900 h after 50 h
    // Pairs a navigator button with the tooltip it must show; the loop below checks all six.
    struct Hint
    {
        TNavigateBtn Button;
        const char *Text;
    };
    for (const Hint &h :
         {Hint{nbFirst, "Erster Datensatz"}, Hint{nbInsert, "Neuer Datensatz"},
          Hint{nbCopyRecord, "Datensatz kopieren"}, Hint{nbExport, "Diesen versuch freigeben"},
          Hint{nbProgEnde, "Formular schließen"}, Hint{nbRefresh, "Neu laden"}})
        EXPECT_EQ(navigator()->button(h.Button)->toolTip(), QString::fromUtf8(h.Text));
    // The Eingaben step: the settings' decimals and unit, the design limits, and 0 = 0 sets no range.
    EXPECT_EQ(number(QStringLiteral("Ed_T_MAX"))->displayFormat(), QStringLiteral(",0 K"));
    // The range text comes from the design limits. With zero decimals and unit K, the limits read
    // "0 K - 300 K".
    EXPECT_EQ(number(QStringLiteral("Ed_T_MAX"))->toolTip(), QStringLiteral("0 K - 300 K"));
    // The storage frequency's limits are given in minutes, so they read "1 min - 30 min".
    EXPECT_EQ(number(QStringLiteral("Ed_Speicherfreqgesamt"))->toolTip(), QStringLiteral("1 min - 30 min"));
    EXPECT_EQ(number(QStringLiteral("Ed_U_SOLL"))->value(), 600); // would be pinned to 0 by a range of 0 to 0
    // The settings file had no Ed_I_MAX_pos_Max before the editor was shown. Finding the key
    // afterwards shows that showing the editor writes its limit keys into the settings.
    const QByteArray ini = Fixture->readIni();
    EXPECT_TRUE(ini.contains("Ed_I_MAX_pos_Max=")) << ini.constData();
    // The editors show the row; the read-only ones in their formats.
    EXPECT_EQ(edit(QStringLiteral("EdMessnr"))->text(), QStringLiteral("V12"));
    // RESTZEIT_POS 900 is shown with two decimals and a comma separator. A NULL shows as "0,00 h",
    // as the release test checks.
    EXPECT_EQ(edit(QStringLiteral("edrestlaufzeit"))->text(), QStringLiteral("900,00 h"));
    EXPECT_EQ(edit(QStringLiteral("EdAnzDatensaetze"))->text(), QStringLiteral("7"));
    // The stored BAUTEILTYP 2 is shown by its name. After the popup test stores 3, the same field
    // reads "Mosfet".
    EXPECT_EQ(combo(QStringLiteral("Ed_Bauteilart"))->currentText(), QStringLiteral("IGBT"));
    EXPECT_EQ(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), QStringLiteral("Angelegt"));
    // TEMPREGELUNG_AKTIV = 1 in the fixture ticks the box.
    EXPECT_TRUE(check(QStringLiteral("dxDBCheckEdit1"))->isChecked());
    // Every widget of the window is found by the name of its member, the devices' editors included.
    for (const char *name : {"DBNavi",
                             "AuftraegeGrid",
                             "ScrollBox",
                             "EdMessnr",
                             "EdBaunr",
                             "dxDBEdit1",
                             "EdBediener",
                             "EdDatum",
                             "edrestlaufzeit",
                             "EdAnzDatensaetze",
                             "EdAuftragsStatus",
                             "Ed_Bauteilart",
                             "Ed_Speicherfreqgesamt",
                             "Ed_DAuerpos",
                             "Ed_DauerNeg",
                             "Ed_I_MAX_pos",
                             "Ed_I_MAX_neg",
                             "Ed_U_SOLL",
                             "Ed_T_SOLL",
                             "Ed_T_MAX",
                             "dxDBCheckEdit1",
                             "EdKommentar",
                             "Ed_n01",
                             "ed_n02",
                             "ed_n09",
                             "dxDBEdit2",
                             "dxDBEdit10"})
        EXPECT_NO_THROW(widget<QWidget>(QString::fromLatin1(name))) << name;
    shot(Editor.get(), QStringLiteral("admin_vorgaben"));
}

// A new row must pass every number check before anything reaches the database. Only a valid number
// leaves Insert.
TEST_F(Vorgaben, NewOrderNeedsAFreeNumberThatMakesAFileName)
{
    click(nbInsert);
    ASSERT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    // The insert fills the number with the placeholder "***", which the first refusal below
    // rejects as if it were empty.
    EXPECT_EQ(edit(QStringLiteral("EdMessnr"))->text(), QStringLiteral("***"));
    EXPECT_EQ(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), QStringLiteral("Angelegt"));
    // Saving with the default number: the notice, nothing saved, the new row still open.
    struct Refusal
    {
        const char *Number;
        const char *Notice;
    };
    // Each refusal leaves the row in Insert and moves the focus back to the number field. So the
    // next entry retypes the same open row, and the eight refusals run one after another on one
    // insert.
    for (const Refusal &r :
         {Refusal{"***", "Bitte VERSUCHSNR angeben"}, Refusal{"", "Bitte VERSUCHSNR angeben"},
          Refusal{"-/-", "Die VERSUCHSNR braucht Buchstaben oder Ziffern"},
          Refusal{"<V13>", "Die VERSUCHSNR braucht Buchstaben oder Ziffern"},
          Refusal{"V12", "Die VERSUCHSNR V12 ist schon vergeben"},
          // Numbers that name the same curve folder of the client as another order's.
          Refusal{"v12", "Die VERSUCHSNR v12 ergibt denselben Dateinamen (V12) wie die VERSUCHSNR V12"},
          Refusal{"V-12", "Die VERSUCHSNR V-12 ergibt denselben Dateinamen (V12) wie die VERSUCHSNR V12"},
          Refusal{"läuft",
                  "Die VERSUCHSNR läuft ergibt denselben Dateinamen (LAEUFT) wie die VERSUCHSNR LAEUFT"}}) {
        // An empty number cannot be typed, so the field is selected and cleared by the Delete key
        // instead.
        if (qstrlen(r.Number) > 0)
            type(edit(QStringLiteral("EdMessnr")), QString::fromUtf8(r.Number));
        else {
            edit(QStringLiteral("EdMessnr"))->selectAll();
            QTest::keyClick(edit(QStringLiteral("EdMessnr")), Qt::Key_Delete);
        }
        // clickAnswering presses Post and closes the notice with its OK button. The notice's text
        // is then compared.
        EXPECT_EQ(clickAnswering(nbPost, "OKBtn"), QString::fromUtf8(r.Notice)) << r.Number;
        EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert) << r.Number;
        EXPECT_EQ(Editor->focusWidget(), edit(QStringLiteral("EdMessnr")));
    }
    // Still the two fixture rows: none of the refused numbers was stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("2"));
    type(edit(QStringLiteral("EdMessnr")), QStringLiteral("V13"));
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("Neuer Lauf"));
    // Unticking the regulation stores 0.
    QTest::mouseClick(check(QStringLiteral("dxDBCheckEdit1")), Qt::LeftButton);
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(current(), QStringLiteral("V13"));
    // The test never types the storage frequency, so the 5 comes with the new row itself. The 0 is
    // the unticked regulation.
    EXPECT_EQ(stored(QStringLiteral("V13"), QStringLiteral("STATUS || '/' || TEMPREGELUNG_AKTIV || '/' || "
                                                           "SPEICHERFREQ || '/' || BEZEICHNUNG")),
              QStringLiteral("Angelegt/0/5/Neuer Lauf"));
}

// Leaving an inserted row, by the navigator or by the grid, runs the same number check as Post. A
// failed check keeps the row open.
TEST_F(Vorgaben, LeavingANewOrderTakesTheChecksOfSave)
{
    click(nbInsert);
    // A move by the navigator saves the row it leaves: not without a number.
    EXPECT_EQ(clickAnswering(nbFirst, "OKBtn"), QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    // Nor a click on another order in the grid.
    TDBGrid *table = grid();
    int other = -1;
    // LAEUFT is looked up by the text of the first column, since its row depends on the grid's
    // order.
    for (int r = 0; r < table->model()->rowCount() && other < 0; ++r)
        if (table->model()->index(r, 0).data().toString() == QStringLiteral("LAEUFT"))
            other = r;
    ASSERT_GE(other, 0);
    QString asked;
    // The answer is set up before the click because the question opens modally while the click is
    // being handled.
    answerQuestion([&](QWidget *d) {
        if (auto *l = d->findChild<QLabel *>(QStringLiteral("Label1")))
            asked = l->text();
        zarvtest::ClickButton(d, QStringLiteral("OKBtn"));
    });
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(other, 0)).center());
    // Waits for the question to close so that the state checks below see its outcome.
    waitForQuestionGone();
    EXPECT_EQ(asked, QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("2"));
    // With a free number the move saves it.
    type(edit(QStringLiteral("EdMessnr")), QStringLiteral("V14"));
    // The number V14 is free, so this move saves the row and returns to Browse.
    click(nbFirst);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(stored(QStringLiteral("V14"), QStringLiteral("STATUS")), QStringLiteral("Angelegt"));
}

// A copy is stored at once under a derived number and becomes the current row. It keeps the
// order's description but not its run.
TEST_F(Vorgaben, CopyMakesAFreshOrderFoundAgainByItsKey)
{
    const QString key = stored(QStringLiteral("V12"), QStringLiteral("AUFTRAGKEY"));
    // A measurement record under V12's key makes it possible to show that the copy gets no
    // records.
    sql(QStringLiteral("INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") + key +
        QStringLiteral(", 1, '2026-03-01 09:00');"));
    go(QStringLiteral("V12"));
    click(nbCopyRecord);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(current(), QStringLiteral("V12-Neu"));
    // The copy starts over: status Angelegt, count 0, remaining and measurement times NULL (shown
    // here as -1 and 'leer'). It keeps part number, device, comment, date and duration.
    EXPECT_EQ(
        stored(QStringLiteral("V12-Neu"),
               QStringLiteral("STATUS || '/' || ANZAHLDATENSAETZE || '/' || CAST(COALESCE(RESTZEIT_POS, -1) "
                              "AS INTEGER) || '/' "
                              "|| CAST(COALESCE(RESTZEIT_NEG, -1) AS INTEGER) || '/' || "
                              "COALESCE(ERSTE_MESSUNG, 'leer') || '/' || "
                              "COALESCE(LETZTE_MESSUNG, 'leer') || '/' || TEILENR || '/' || BT01 || '/' || "
                              "KOMMENTAR || '/' || DATUM || '/' || DAUER_POS")),
        QStringLiteral("Angelegt/0/-1/-1/leer/leer/T-7/IGBT-1/zwei Zeilen/2026-03-01/1000"));
    // The copy has a key of its own with no records under it. So it is found again by that key,
    // not by V12's.
    const QString copyKey = stored(QStringLiteral("V12-Neu"), QStringLiteral("AUFTRAGKEY"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ") + copyKey),
              QStringLiteral("0"));
    // A copy of the copy; a second copy of V12 would be a second V12-Neu and is refused.
    click(nbCopyRecord);
    // The suffix is appended to the current number again, giving V12-Neu-Neu.
    EXPECT_EQ(current(), QStringLiteral("V12-Neu-Neu"));
    go(QStringLiteral("V12"));
    const int rows = Module->Auftraege.recordCount();
    // A second copy of V12 would also be named V12-Neu. It is refused with the duplicate notice,
    // and the row count stays unchanged.
    EXPECT_EQ(clickAnswering(nbCopyRecord, "OKBtn"),
              QStringLiteral("Die VERSUCHSNR V12-Neu ist schon vergeben"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(Module->Auftraege.recordCount(), rows);
    // A number of full length: the base is shortened so that the suffix fits the 20 characters.
    sql(QStringLiteral(
        "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('ABCDEFGHIJKLMNOPQRST', 'Angelegt');"));
    click(nbRefresh);
    go(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    click(nbCopyRecord);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(current(), QStringLiteral("ABCDEFGHIJKLMNOP-Neu"));
    EXPECT_EQ(stored(QStringLiteral("ABCDEFGHIJKLMNOP-Neu"), QStringLiteral("STATUS")),
              QStringLiteral("Angelegt"));
    // None of the copies, the refused one included, reported an error to the message sink.
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
}

// Releasing sets the status and fills only the remaining times that are empty.
TEST_F(Vorgaben, ReleaseFillsTheRemainingTimesAndTheClientListsOnlyReleasedOrders)
{
    // Remaining times set to NULL make the release take them from the durations.
    sql(QStringLiteral(
        "UPDATE AUFTRAEGE SET RESTZEIT_POS = NULL, RESTZEIT_NEG = NULL WHERE VERSUCHSNR = 'V12';"));
    click(nbRefresh);
    go(QStringLiteral("V12"));
    EXPECT_EQ(edit(QStringLiteral("edrestlaufzeit"))->text(), QStringLiteral("0,00 h"));
    click(nbExport);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    // RESTZEIT_POS is set from DAUER_POS (1000) and RESTZEIT_NEG from DAUER_NEG (500).
    EXPECT_EQ(
        stored(QStringLiteral("V12"),
               QStringLiteral(
                   "STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER) || '/' || CAST(RESTZEIT_NEG AS INTEGER)")),
        QStringLiteral("Freigegeben/1000/500"));
    // The editor then shows the sum: 1000 + 500 = 1500,00 h.
    EXPECT_EQ(edit(QStringLiteral("edrestlaufzeit"))->text(), QStringLiteral("1500,00 h"));
    // Remaining times already there are kept by a release (a re-run goes on where it stopped).
    go(QStringLiteral("LAEUFT"));
    click(nbExport);
    // LAEUFT's RESTZEIT_POS of 50 is kept, not reset to its DAUER_POS of 100.
    EXPECT_EQ(
        stored(QStringLiteral("LAEUFT"), QStringLiteral("STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER)")),
        QStringLiteral("Freigegeben/50"));
}

TEST_F(Vorgaben, ChoicesFromThePopupsAndTheCommentAreStored)
{
    go(QStringLiteral("V12"));
    // The device type from its picture list: the stored value is the type's number.
    ASSERT_TRUE(zarvtest::ChooseComboItem(combo(QStringLiteral("Ed_Bauteilart")), 1));
    // Choosing a value puts the row into Edit without the edit button.
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Edit);
    // The operator from the list of the settings, its popup opened by the keyboard (the field takes typing).
    QComboBox *operators = combo(QStringLiteral("EdBediener"));
    // The operator list holds two entries, and the second one is P.Beta.
    ASSERT_EQ(operators->count(), 2);
    operators->setFocus();
    QTest::keyClick(operators, Qt::Key_F4);
    QAbstractItemView *list = operators->view();
    ASSERT_TRUE(WaitUntil([list] { return list->isVisible(); }));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitUntil([list] { return !list->isVisible(); }));
    EXPECT_EQ(operators->currentText(), QStringLiteral("P.Beta"));
    auto *comment = widget<QPlainTextEdit>(QStringLiteral("EdKommentar"));
    // Ctrl+A selects the whole two-word comment, so the typed text replaces it entirely.
    QTest::mouseClick(comment->viewport(), Qt::LeftButton);
    QTest::keyClick(comment, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(comment, QStringLiteral("neu"));
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(
        stored(QStringLiteral("V12"), QStringLiteral("BAUTEILTYP || '/' || BEDIENER || '/' || KOMMENTAR")),
        QStringLiteral("3/P.Beta/neu"));
    EXPECT_EQ(combo(QStringLiteral("Ed_Bauteilart"))->currentText(), QStringLiteral("Mosfet"));
}

// While an order is 'Test aktiv', typing cannot start an edit and deleting is hidden. The listed
// statuses give both back.
TEST_F(Vorgaben, EditRightsFollowTheStatus)
{
    go(QStringLiteral("LAEUFT"));
    EXPECT_FALSE(navigator()->buttonVisible(nbDelete));
    // Typing into a LAEUFT field neither starts an edit nor keeps the text. The field stays empty
    // because LAEUFT has no BEZEICHNUNG.
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("x"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(edit(QStringLiteral("dxDBEdit1"))->text(), QString());
    // The navigator's edit button still opens it.
    click(nbEdit);
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("Nachtrag"));
    click(nbPost);
    EXPECT_EQ(stored(QStringLiteral("LAEUFT"), QStringLiteral("BEZEICHNUNG")), QStringLiteral("Nachtrag"));
    // StatusNames entries 0, 1 and 6, each stored upper-cased, bring back the delete button and
    // automatic editing. The refresh makes the editor read the changed status.
    for (const QString &status : {StatusNames[0], StatusNames[1], StatusNames[6]}) {
        sql(QStringLiteral("UPDATE AUFTRAEGE SET STATUS = '") + status.toUpper() +
            QStringLiteral("' WHERE VERSUCHSNR = 'LAEUFT';"));
        click(nbRefresh);
        EXPECT_TRUE(navigator()->buttonVisible(nbDelete)) << status.toStdString();
        EXPECT_TRUE(Module->DSAuftraege.autoEdit());
    }
}

// An order and its measurement records are deleted together or not at all, whether by the
// navigator or by the grid key.
TEST_F(Vorgaben, DeleteTakesTheRecordsOnlyWithTheirOrder)
{
    const QString key = stored(QStringLiteral("V12"), QStringLiteral("AUFTRAGKEY"));
    sql(QStringLiteral("INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") + key +
        QStringLiteral(
            ", 1, '2026-03-01 09:00');\nINSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") +
        key + QStringLiteral(", 2, '2026-03-01 09:05');"));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ") + key;
    go(QStringLiteral("V12"));
    // Answering the question with ESCBtn deletes nothing.
    EXPECT_EQ(clickAnswering(nbDelete, "ESCBtn"),
              QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden"));
    EXPECT_EQ(scalar(count), QStringLiteral("2"));
    // Counting V12's own rows shows that the order is still there.
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));

    // The database refuses to delete the order: its records stay with it.
    sql(QStringLiteral(
        "CREATE EXCEPTION E_BLEIBT 'Auftrag bleibt';\nSET TERM ^ ;\nCREATE TRIGGER KEEP_V12 FOR "
        "AUFTRAEGE BEFORE DELETE AS BEGIN IF (OLD.VERSUCHSNR = 'V12') THEN EXCEPTION E_BLEIBT; "
        "END^\nSET TERM ; ^"));
    go(QStringLiteral("V12"));
    // Two boxes appear: the question, then the failure notice. The notice is the second one and
    // carries the database's message.
    const QStringList said = clickAnsweringEach(nbDelete, {"OKBtn", "OKBtn"});
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Der Auftrag konnte nicht gelöscht werden: ")) &&
                said[1].contains(QStringLiteral("Auftrag bleibt")))
        << said[1].toStdString();
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));
    EXPECT_EQ(scalar(count), QStringLiteral("2"));
    // The trigger is dropped so that the grid-key delete below can succeed.
    sql(QStringLiteral("DROP TRIGGER KEEP_V12;"));

    // The grid's own delete key takes the same way: the question, then order and records go together.
    click(nbRefresh);
    go(QStringLiteral("V12"));
    grid()->setFocus();
    QString asked;
    answerQuestion([&](QWidget *d) {
        if (auto *l = d->findChild<QLabel *>(QStringLiteral("Label1")))
            asked = l->text();
        zarvtest::ClickButton(d, QStringLiteral("OKBtn"));
    });
    // Ctrl+Delete on the focused grid asks the same question. Answered OK, it removes the order
    // and both records.
    QTest::keyClick(grid(), Qt::Key_Delete, Qt::ControlModifier);
    waitForQuestionGone();
    EXPECT_EQ(asked, QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden"));
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("0"));
    EXPECT_EQ(scalar(count), QStringLiteral("0"));
}

// A save refused by the database keeps the typed values open. A later save overwrites only what
// the editor changed, leaving the client's columns as they are in the database.
TEST_F(Vorgaben, ARefusedSaveKeepsWhatWasTypedAndAnEditNeverLosesTheClientsRunState)
{
    sql(QStringLiteral(
        "CREATE EXCEPTION E_NEIN 'nicht erlaubt';\nSET TERM ^ ;\nCREATE TRIGGER NO_WORD FOR "
        "AUFTRAEGE BEFORE UPDATE AS BEGIN IF (NEW.BEZEICHNUNG = 'verboten') THEN EXCEPTION E_NEIN; "
        "END^\nSET TERM ; ^"));
    go(QStringLiteral("V12"));
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("verboten"));
    type(edit(QStringLiteral("EdBaunr")), QStringLiteral("T-8"));
    // The refusal is reported to the message sink, not by a modal box. So no answer is set up
    // here.
    click(nbPost);
    // The reason is shown: the database's own words.
    ASSERT_FALSE(Sink.Errors.isEmpty());
    EXPECT_TRUE(Sink.Errors.last().startsWith(QStringLiteral("Satz konnte nicht gespeichert werden: ")) &&
                Sink.Errors.last().contains(QStringLiteral("nicht erlaubt")))
        << Sink.Errors.last().toStdString();
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Edit);
    EXPECT_EQ(edit(QStringLiteral("dxDBEdit1"))->text(), QStringLiteral("verboten"));
    EXPECT_EQ(edit(QStringLiteral("EdBaunr"))->text(), QStringLiteral("T-8"));

    // Meanwhile the client records: its count, status and remaining hours change in the database.
    sql(QStringLiteral(
        "UPDATE AUFTRAEGE SET ANZAHLDATENSAETZE = 4711, STATUS = 'Test aktiv', RESTZEIT_POS = 321 "
        "WHERE VERSUCHSNR = 'V12';"));
    type(edit(QStringLiteral("dxDBEdit1")), QStringLiteral("erlaubt"));
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    // The editor's values (erlaubt, T-8) are combined with the client's (4711, 'Test aktiv', 321).
    // Before the edit, V12 held 7, Angelegt and 900.
    EXPECT_EQ(
        stored(QStringLiteral("V12"),
               QStringLiteral("BEZEICHNUNG || '/' || TEILENR || '/' || "
                              "ANZAHLDATENSAETZE || '/' || STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER)")),
        QStringLiteral("erlaubt/T-8/4711/Test aktiv/321"));
    EXPECT_EQ(edit(QStringLiteral("EdAnzDatensaetze"))->text(),
              QStringLiteral("4711")); // the reopen shows the client's state
}

// Closing a row that is still being inserted goes through the same check as Post. A refusal keeps
// the editor open.
TEST_F(Vorgaben, CloseGoesThroughTheChecksOfSave)
{
    click(nbInsert);
    EXPECT_EQ(clickAnswering(nbProgEnde, "OKBtn"), QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_TRUE(Editor->isVisible());
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    type(edit(QStringLiteral("EdMessnr")), QStringLiteral("V20"));
    click(nbProgEnde);
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_EQ(stored(QStringLiteral("V20"), QStringLiteral("STATUS")), QStringLiteral("Angelegt"));
    // A closed editor leaves its navigator unbound from the dataset.
    EXPECT_EQ(navigator()->dataSource(), nullptr);
    // Shown again: bound again, on the last row.
    activate(Editor.get());
    // Showing the editor again binds the navigator to the module's data source once more.
    EXPECT_EQ(navigator()->dataSource(), &Module->DSAuftraege);
}

// The strip shows the editor modally and reloads its rows, so an order added after the editor's
// first load is visible.
TEST_F(Vorgaben, TheStripOpensTheEditorModallyOnFreshRows)
{
    TFoMain strip;
    strip.setOrderEditor(Editor.get());
    Editor->hide();
    activate(&strip);
    // NEU1 is inserted after the editor has loaded its two rows, so only a reload can count it.
    sql(QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('NEU1', 'Angelegt');"));
    int rowsSeen = 0;
    bool modal = false;
    // Runs while the editor is modal. It records what the editor shows, then closes it through its
    // own close button so the click below returns.
    zarvtest::AnswerNextModal([&](QWidget *d) {
        modal = d == Editor.get() && Editor->isModal();
        rowsSeen = Module->Auftraege.recordCount();
        QTest::mouseClick(navigator()->button(nbProgEnde), Qt::LeftButton);
    });
    QTest::mouseClick(AdminWidget<QToolButton>(&strip, QStringLiteral("TBVorgaben")), Qt::LeftButton);
    EXPECT_TRUE(modal);
    // 2 fixture orders + NEU1 = 3, which shows the rows were read again when the editor opened.
    EXPECT_EQ(rowsSeen, 3);
    EXPECT_FALSE(Editor->isVisible());
}

} // namespace
