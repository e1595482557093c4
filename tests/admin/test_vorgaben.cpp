// The order editor on a real Firebird file, used through its navigator, editors and dialogs as the
// operator uses them.

#include "admintestutil.h"

#include "currencyedit.h"
#include "dbgrid.h"
#include "dialoganswer.h"
#include "fomain.h"
#include "fovorgabenmessreihe.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

class Vorgaben : public AdminTest
{
protected:
    QByteArray iniContent() const override
    {
        return "[Eingaben]\r\nEd_T_MAX_NkStellen=0\r\nEd_T_MAX_Einheit=K\r\n";
    }
    void SetUp() override
    {
        AdminTest::SetUp();
        if (HasFatalFailure())
            return;
        sql(QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, TEILENR, STATUS, DAUER_POS, DAUER_NEG, SPEICHERFREQ, "
            "TEMPREGELUNG_AKTIV, BAUTEILTYP, BT01, KOMMENTAR, DATUM, U_SOLL, ERSTE_MESSUNG, LETZTE_MESSUNG, "
            "ANZAHLDATENSAETZE, RESTZEIT_POS) VALUES ('V12', 'T-7', 'Angelegt', 1000, 500, 5, 1, 2, "
            "'IGBT-1', "
            "'zwei Zeilen', '2026-03-01', 600, '2026-03-01 08:00', '2026-03-02 08:00', 7, 900);\n"
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG, RESTZEIT_POS) VALUES "
            "('LAEUFT', "
            "'Test aktiv', 100, 100, 50);\n"));
        Editor = std::make_unique<TFoVorgabenMessreihe>();
        activate(Editor.get());
        ASSERT_EQ(Module->Auftraege.recordCount(), 2);
    }
    void TearDown() override
    {
        Editor.reset();
        AdminTest::TearDown();
    }
    void click(TNavigateBtn b)
    {
        QToolButton *button = Editor->DBNavi->button(b);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << int(b);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The next dialog in front of the editor, answered by action. The editor is modal itself and stays
    // up, so it is never taken for the dialog: the question routines process events before they show
    // their dialog, and on a loaded machine the poll runs then already.
    void answerQuestion(std::function<void(QWidget *)> action, int timeoutMs = 30000)
    {
        auto *poll = new QTimer(qApp);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto done = std::make_shared<bool>(false);
        QPointer<QWidget> editor = Editor.get();
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [=] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!*done && modal && modal != editor && modal->isVisible()) {
                *done = true;
                action(modal);
            }
            if (*done || clock->elapsed() > timeoutMs) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
    }
    // No dialog left in front of the editor.
    void waitForQuestionGone()
    {
        WaitUntil(
            [this] {
                QWidget *modal = QApplication::activeModalWidget();
                return modal == nullptr || modal == Editor.get();
            },
            3000);
    }
    // Clicks the button and answers the dialog it opens with the named button; answers the dialog's text.
    QString clickAnswering(TNavigateBtn b, const char *answer)
    {
        QString text;
        answerQuestion([&](QWidget *d) {
            if (auto *l = d->findChild<QLabel *>(QStringLiteral("Label1")))
                text = l->text();
            zarvtest::ClickButton(d, QString::fromLatin1(answer));
        }); // the question may come only after the database answered a check, on a loaded machine late
        click(b);
        waitForQuestionGone();
        return text;
    }
    void type(QLineEdit *edit, const QString &text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void go(const QString &number)
    {
        ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), number));
    }
    QString current() const { return Module->AuftraegeVERSUCHSNR->asString(); }
    std::unique_ptr<TFoVorgabenMessreihe> Editor;
};

TEST_F(Vorgaben, FirstShowingHintsLimitsAndFormats)
{
    EXPECT_EQ(Editor->windowTitle(), QStringLiteral("Bearbeiten Vorgaben Messreihe"));
    // The grid starts on its last row, sorted by the remaining time.
    TDBGrid *grid = Editor->AuftraegeGrid;
    EXPECT_EQ(grid->currentIndex().row(), grid->model()->rowCount() - 1);
    EXPECT_EQ(current(), QStringLiteral("V12")); // 900 h after 50 h
    struct Hint
    {
        TNavigateBtn Button;
        const char *Text;
    };
    for (const Hint &h :
         {Hint{nbFirst, "Erster Datensatz"}, Hint{nbInsert, "Neuer Datensatz"},
          Hint{nbCopyRecord, "Datensatz kopieren"}, Hint{nbExport, "Diesen versuch freigeben"},
          Hint{nbProgEnde, "Formular schließen"}, Hint{nbRefresh, "Neu laden"}})
        EXPECT_EQ(Editor->DBNavi->button(h.Button)->toolTip(), QString::fromUtf8(h.Text));
    // The Eingaben step: the settings' decimals and unit, the design limits, and 0 = 0 sets no range.
    EXPECT_EQ(Editor->Ed_T_MAX->displayFormat(), QStringLiteral(",0 K"));
    EXPECT_EQ(Editor->Ed_T_MAX->toolTip(), QStringLiteral("0 K - 300 K"));
    EXPECT_EQ(Editor->Ed_Speicherfreqgesamt->toolTip(), QStringLiteral("1 min - 30 min"));
    EXPECT_EQ(Editor->Ed_U_SOLL->value(), 600); // would be pinned to 0 by a range of 0 to 0
    const QByteArray ini = Fixture->readIni();
    EXPECT_TRUE(ini.contains("Ed_I_MAX_pos_Max=")) << ini.constData();
    // The editors show the row; the read-only ones in their formats.
    EXPECT_EQ(Editor->EdMessnr->text(), QStringLiteral("V12"));
    EXPECT_EQ(Editor->edrestlaufzeit->text(), QStringLiteral("900,00 h"));
    EXPECT_EQ(Editor->EdAnzDatensaetze->text(), QStringLiteral("7"));
    EXPECT_EQ(Editor->Ed_Bauteilart->currentText(), QStringLiteral("IGBT"));
    EXPECT_EQ(Editor->EdAuftragsStatus->currentText(), QStringLiteral("Angelegt"));
    EXPECT_TRUE(Editor->dxDBCheckEdit1->isChecked());
    shot(Editor.get(), QStringLiteral("admin_vorgaben"));
}

TEST_F(Vorgaben, NewOrderNeedsAFreeNumberThatMakesAFileName)
{
    click(nbInsert);
    ASSERT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    EXPECT_EQ(Editor->EdMessnr->text(), QStringLiteral("***"));
    EXPECT_EQ(Editor->EdAuftragsStatus->currentText(), QStringLiteral("Angelegt"));
    // Saving with the default number: the notice, nothing saved, the new row still open.
    struct Refusal
    {
        const char *Number;
        const char *Notice;
    };
    for (const Refusal &r :
         {Refusal{"***", "Bitte VERSUCHSNR angeben"}, Refusal{"", "Bitte VERSUCHSNR angeben"},
          Refusal{"-/-", "Die VERSUCHSNR braucht Buchstaben oder Ziffern"},
          Refusal{"<V13>", "Die VERSUCHSNR braucht Buchstaben oder Ziffern"},
          Refusal{"V12", "Die VERSUCHSNR V12 ist schon vergeben"}}) {
        if (qstrlen(r.Number) > 0)
            type(Editor->EdMessnr, QString::fromUtf8(r.Number));
        else {
            Editor->EdMessnr->selectAll();
            QTest::keyClick(Editor->EdMessnr, Qt::Key_Delete);
        }
        EXPECT_EQ(clickAnswering(nbPost, "OKBtn"), QString::fromUtf8(r.Notice)) << r.Number;
        EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert) << r.Number;
        EXPECT_EQ(Editor->focusWidget(), Editor->EdMessnr);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("2"));
    type(Editor->EdMessnr, QStringLiteral("V13"));
    type(Editor->dxDBEdit1, QStringLiteral("Neuer Lauf"));
    // Unticking the regulation stores 0.
    QTest::mouseClick(Editor->dxDBCheckEdit1, Qt::LeftButton);
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(current(), QStringLiteral("V13"));
    EXPECT_EQ(stored(QStringLiteral("V13"), QStringLiteral("STATUS || '/' || TEMPREGELUNG_AKTIV || '/' || "
                                                           "SPEICHERFREQ || '/' || BEZEICHNUNG")),
              QStringLiteral("Angelegt/0/5/Neuer Lauf"));
}

TEST_F(Vorgaben, CopyMakesAFreshOrderFoundAgainByItsKey)
{
    const QString key = stored(QStringLiteral("V12"), QStringLiteral("AUFTRAGKEY"));
    sql(QStringLiteral("INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") + key +
        QStringLiteral(", 1, '2026-03-01 09:00');"));
    go(QStringLiteral("V12"));
    click(nbCopyRecord);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(current(), QStringLiteral("V12-Neu"));
    EXPECT_EQ(
        stored(QStringLiteral("V12-Neu"),
               QStringLiteral("STATUS || '/' || ANZAHLDATENSAETZE || '/' || CAST(COALESCE(RESTZEIT_POS, -1) "
                              "AS INTEGER) || '/' "
                              "|| CAST(COALESCE(RESTZEIT_NEG, -1) AS INTEGER) || '/' || "
                              "COALESCE(ERSTE_MESSUNG, 'leer') || '/' || "
                              "COALESCE(LETZTE_MESSUNG, 'leer') || '/' || TEILENR || '/' || BT01 || '/' || "
                              "KOMMENTAR || '/' || DATUM || '/' || DAUER_POS")),
        QStringLiteral("Angelegt/0/-1/-1/leer/leer/T-7/IGBT-1/zwei Zeilen/2026-03-01/1000"));
    const QString copyKey = stored(QStringLiteral("V12-Neu"), QStringLiteral("AUFTRAGKEY"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ") + copyKey),
              QStringLiteral("0"));
    // A copy of the copy; a second copy of V12 would be a second V12-Neu and is refused.
    click(nbCopyRecord);
    EXPECT_EQ(current(), QStringLiteral("V12-Neu-Neu"));
    go(QStringLiteral("V12"));
    const int rows = Module->Auftraege.recordCount();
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
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(Vorgaben, ReleaseFillsTheRemainingTimesAndTheClientListsOnlyReleasedOrders)
{
    sql(QStringLiteral(
        "UPDATE AUFTRAEGE SET RESTZEIT_POS = NULL, RESTZEIT_NEG = NULL WHERE VERSUCHSNR = 'V12';"));
    click(nbRefresh);
    go(QStringLiteral("V12"));
    EXPECT_EQ(Editor->edrestlaufzeit->text(), QStringLiteral("0,00 h"));
    click(nbExport);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(
        stored(QStringLiteral("V12"),
               QStringLiteral(
                   "STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER) || '/' || CAST(RESTZEIT_NEG AS INTEGER)")),
        QStringLiteral("Freigegeben/1000/500"));
    EXPECT_EQ(Editor->edrestlaufzeit->text(), QStringLiteral("1.500,00 h"));
    // Remaining times already there are kept by a release (a re-run goes on where it stopped).
    go(QStringLiteral("LAEUFT"));
    click(nbExport);
    EXPECT_EQ(
        stored(QStringLiteral("LAEUFT"), QStringLiteral("STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER)")),
        QStringLiteral("Freigegeben/50"));
}

TEST_F(Vorgaben, EditRightsFollowTheStatus)
{
    go(QStringLiteral("LAEUFT"));
    EXPECT_FALSE(Editor->DBNavi->buttonVisible(nbDelete));
    type(Editor->dxDBEdit1, QStringLiteral("x"));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(Editor->dxDBEdit1->text(), QString());
    // The navigator's edit button still opens it.
    click(nbEdit);
    type(Editor->dxDBEdit1, QStringLiteral("Nachtrag"));
    click(nbPost);
    EXPECT_EQ(stored(QStringLiteral("LAEUFT"), QStringLiteral("BEZEICHNUNG")), QStringLiteral("Nachtrag"));
    for (const QString &status : {StatusNames[0], StatusNames[1], StatusNames[6]}) {
        sql(QStringLiteral("UPDATE AUFTRAEGE SET STATUS = '") + status.toUpper() +
            QStringLiteral("' WHERE VERSUCHSNR = 'LAEUFT';"));
        click(nbRefresh);
        EXPECT_TRUE(Editor->DBNavi->buttonVisible(nbDelete)) << status.toStdString();
        EXPECT_TRUE(Module->DSAuftraege.autoEdit());
    }
}

TEST_F(Vorgaben, DeleteTakesTheRecordsOnlyWithTheirOrder)
{
    const QString key = stored(QStringLiteral("V12"), QStringLiteral("AUFTRAGKEY"));
    sql(QStringLiteral("INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") + key +
        QStringLiteral(
            ", 1, '2026-03-01 09:00');\nINSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) VALUES (") +
        key + QStringLiteral(", 2, '2026-03-01 09:05');"));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ") + key;
    go(QStringLiteral("V12"));
    EXPECT_EQ(clickAnswering(nbDelete, "ESCBtn"),
              QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden"));
    EXPECT_EQ(scalar(count), QStringLiteral("2"));
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));

    // The database refuses to delete the order: its records stay with it.
    sql(QStringLiteral(
        "CREATE EXCEPTION E_BLEIBT 'Auftrag bleibt';\nSET TERM ^ ;\nCREATE TRIGGER KEEP_V12 FOR "
        "AUFTRAEGE BEFORE DELETE AS BEGIN IF (OLD.VERSUCHSNR = 'V12') THEN EXCEPTION E_BLEIBT; "
        "END^\nSET TERM ; ^"));
    go(QStringLiteral("V12"));
    clickAnswering(nbDelete, "OKBtn");
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));
    EXPECT_EQ(scalar(count), QStringLiteral("2"));
    sql(QStringLiteral("DROP TRIGGER KEEP_V12;"));

    // The grid's own delete key takes the same way: the question, then order and records go together.
    click(nbRefresh);
    go(QStringLiteral("V12"));
    Editor->AuftraegeGrid->setFocus();
    QString asked;
    answerQuestion([&](QWidget *d) {
        if (auto *l = d->findChild<QLabel *>(QStringLiteral("Label1")))
            asked = l->text();
        zarvtest::ClickButton(d, QStringLiteral("OKBtn"));
    });
    QTest::keyClick(Editor->AuftraegeGrid, Qt::Key_Delete, Qt::ControlModifier);
    waitForQuestionGone();
    EXPECT_EQ(asked, QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden"));
    EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("COUNT(*)")), QStringLiteral("0"));
    EXPECT_EQ(scalar(count), QStringLiteral("0"));
}

TEST_F(Vorgaben, ARefusedSaveKeepsWhatWasTypedAndAnEditNeverLosesTheClientsRunState)
{
    sql(QStringLiteral(
        "CREATE EXCEPTION E_NEIN 'nicht erlaubt';\nSET TERM ^ ;\nCREATE TRIGGER NO_WORD FOR "
        "AUFTRAEGE BEFORE UPDATE AS BEGIN IF (NEW.BEZEICHNUNG = 'verboten') THEN EXCEPTION E_NEIN; "
        "END^\nSET TERM ; ^"));
    go(QStringLiteral("V12"));
    type(Editor->dxDBEdit1, QStringLiteral("verboten"));
    type(Editor->EdBaunr, QStringLiteral("T-8"));
    click(nbPost);
    EXPECT_TRUE(Sink.Errors.contains(QStringLiteral("Satz konnte nicht eingefügt werden")));
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Edit);
    EXPECT_EQ(Editor->dxDBEdit1->text(), QStringLiteral("verboten"));
    EXPECT_EQ(Editor->EdBaunr->text(), QStringLiteral("T-8"));

    // Meanwhile the client records: its count, status and remaining hours change in the database.
    sql(QStringLiteral(
        "UPDATE AUFTRAEGE SET ANZAHLDATENSAETZE = 4711, STATUS = 'Test aktiv', RESTZEIT_POS = 321 "
        "WHERE VERSUCHSNR = 'V12';"));
    type(Editor->dxDBEdit1, QStringLiteral("erlaubt"));
    click(nbPost);
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Browse);
    EXPECT_EQ(
        stored(QStringLiteral("V12"),
               QStringLiteral("BEZEICHNUNG || '/' || TEILENR || '/' || "
                              "ANZAHLDATENSAETZE || '/' || STATUS || '/' || CAST(RESTZEIT_POS AS INTEGER)")),
        QStringLiteral("erlaubt/T-8/4711/Test aktiv/321"));
    EXPECT_EQ(Editor->EdAnzDatensaetze->text(),
              QStringLiteral("4.711")); // the reopen shows the client's state
}

TEST_F(Vorgaben, CloseGoesThroughTheChecksOfSave)
{
    click(nbInsert);
    EXPECT_EQ(clickAnswering(nbProgEnde, "OKBtn"), QStringLiteral("Bitte VERSUCHSNR angeben"));
    EXPECT_TRUE(Editor->isVisible());
    EXPECT_EQ(Module->Auftraege.state(), TDatasetState::Insert);
    type(Editor->EdMessnr, QStringLiteral("V20"));
    click(nbProgEnde);
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_EQ(stored(QStringLiteral("V20"), QStringLiteral("STATUS")), QStringLiteral("Angelegt"));
    EXPECT_EQ(Editor->DBNavi->dataSource(), nullptr);
    // Shown again: bound again, on the last row.
    activate(Editor.get());
    EXPECT_EQ(Editor->DBNavi->dataSource(), &Module->DSAuftraege);
}

TEST_F(Vorgaben, TheStripOpensTheEditorModallyOnFreshRows)
{
    TFoMain strip;
    strip.setOrderEditor(Editor.get());
    Editor->hide();
    activate(&strip);
    sql(QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('NEU1', 'Angelegt');"));
    int rowsSeen = 0;
    bool modal = false;
    zarvtest::AnswerNextModal([&](QWidget *d) {
        modal = d == Editor.get() && Editor->isModal();
        rowsSeen = Module->Auftraege.recordCount();
        QTest::mouseClick(Editor->DBNavi->button(nbProgEnde), Qt::LeftButton);
    });
    QTest::mouseClick(strip.TBVorgaben, Qt::LeftButton);
    EXPECT_TRUE(modal);
    EXPECT_EQ(rowsSeen, 3);
    EXPECT_FALSE(Editor->isVisible());
}

} // namespace
