// The raw-data view as the operator uses it: chosen in the main window, opened by "Rohdaten", moved
// through with the navigator, exported through the save dialog, closed with "zurück".

#include "comboselect.h"
#include "dialoganswer.h"
#include "firebirdtest.h"
#include "screenshot.h"
#include "startupfixture.h"
#include "widgettest.h"

#include "dbgrid.h"
#include "dbnavigator.h"
#include "dmzarv.h"
#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TStripRecorder final : public TMessageSink
{
public:
    void showError(const QString &text, int, bool) override { Errors << text; }
    void showInfo(const QString &text, bool, int) override { Infos << text; }
    void showSystemInfo(const QString &text) override
    {
        SystemInfos << text;
        CursorWhileNotice = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
    }
    void clearSystemInfo() override { ++Clears; }
    QStringList Errors, Infos, SystemInfos;
    int Clears = 0;
    int CursorWhileNotice = -1;
};

// Runs action on the next modal widget of type T (a dialog opened from inside another one included).
// Answers a flag that, once set, withdraws the answer if it has not run yet.
template <typename T>
std::shared_ptr<bool> AnswerModalOf(std::function<void(T *)> action, int timeoutMs = 20000)
{
    auto *poll = new QTimer(qApp);
    auto done = std::make_shared<bool>(false);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, done, clock, action, timeoutMs] {
        if (*done || clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            *done = true;
            poll->stop();
            poll->deleteLater();
            action(w);
        }
    });
    poll->start();
    return done;
}

// The name field offers completions in a pop-up while one types, as it does for the operator; it is
// closed before the dialog's buttons are clicked.
void closeCompleter()
{
    QTest::qWait(50);
    if (QWidget *popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
}

void shot(QWidget *w, const QString &name)
{
    SaveScreenshot(w, name);
}

const QDateTime T0(QDate(2026, 3, 1), QTime(8, 0, 0));

TMessdaten record(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = T0.addSecs(satz * 300);
    m.ZEIT_STD = satz / 12.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = satz == 5 ? QStringLiteral("Phase 1; Ende") : QStringLiteral("Speicherzyklus");
    m.TEMP = 125.25 + satz;
    m.U1 = 600 + satz / 10.0;
    m.U2 = -15.05;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz * 100 + i + 0.0625;
    return m;
}

} // namespace

class Rohdatenansicht : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        QString error;
        ASSERT_TRUE(FirebirdTestPrepare(&error)) << error.toStdString();
        m_fixture = std::make_unique<TStartupFixture>();
        ASSERT_TRUE(m_fixture->start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation));
        m_db = CreateTestDatabase(Datapath);
        ASSERT_TRUE(m_db.valid()) << m_db.Error.toStdString();
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), m_db.ConnectName);
        SetMessageSink(&Strip);
        DataModuleUnitInit();
        m_module.reset(CreateDMZARV());
        ASSERT_TRUE(m_module->ZARVDB.connected());
        TDataset &a = m_module->Auftraege;
        a.insert();
        m_module->SetNewOrderDefaults();
        m_module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("A 1/2"));
        m_module->AuftraegeTEILENR->setValue(QStringLiteral("T-4711"));
        ASSERT_TRUE(a.post());
        Key = m_module->AuftraegeAUFTRAGKEY->asInteger();
        for (int satz = 1; satz <= 30; ++satz)
            ASSERT_TRUE(m_module->InsertMeasurement(record(Key, satz)));

        TEvaluationHooks hooks;
        hooks.ShowRohdaten = [this](TFOZARVAuswertung &w) {
            ++Shown;
            ShowRohdatenansicht(w, *View);
        };
        Window = std::make_unique<TFOZARVAuswertung>(hooks);
        Window->DataModuleReady();
        View = new TFoRohdatenansicht(DMZARV, Window.get());
        Window->resize(1000, 700);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        const int row = Window->LookupAuftrag->findText(QStringLiteral("A 1/2"));
        ASSERT_GE(row, 0);
        // The drop-down opened by a click on its arrow, the entry clicked.
        QComboBox *combo = Window->LookupAuftrag;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = true;
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
        QAbstractItemView *list = combo->view();
        ASSERT_TRUE(WaitUntil([list] { return list->isVisible(); }, 3000));
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QRect item = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(WaitUntil([this] { return CurrentOrder.AUFTRAGKEY == Key; }, 10000));
        ASSERT_TRUE(Window->BtnRohdaten->isEnabled());
    }
    void TearDown() override
    {
        Window.reset();
        m_module.reset();
        SetMessageSink(nullptr);
        DataModuleUnitDone();
        m_fixture.reset();
    }
    // Opens the view with the main window's button and runs the steps inside it.
    void inView(const std::function<void(TFoRohdatenansicht *)> &steps)
    {
        bool ran = false;
        AnswerModalOf<TFoRohdatenansicht>([&](TFoRohdatenansicht *v) {
            steps(v);
            ran = true;
            if (v->isVisible())
                QTest::mouseClick(v->BitBtn1, Qt::LeftButton);
        });
        QTest::mouseClick(Window->BtnRohdaten, Qt::LeftButton);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(View->isVisible());
    }
    QString stored(const QString &column, int satz)
    {
        QSqlQuery q(m_module->TaMessdaten.connection());
        q.prepare(QStringLiteral("select ") + column +
                  QStringLiteral(" from MESSDATEN where AUFTRAGKEY = ? and SATZNR = ?"));
        q.addBindValue(Key);
        q.addBindValue(satz);
        q.exec();
        return q.next() ? q.value(0).toString() : QString();
    }
    // Answers the save dialog as the operator does: the window active, the proposed name overtyped with
    // the given one (empty: the proposal kept), then Enter in the name field or a click on "Save". A
    // question whether to create the file is answered with the given button ("Ja"/"Nein") and noted.
    void answerSaveDialog(const QString &typed, const QString &createAnswer, bool clickSave = false)
    {
        AnswerModalOf<TSaveDialogRohdaten>([this, typed, createAnswer, clickSave](TSaveDialogRohdaten *d) {
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            DialogDirectory = d->directory().absolutePath();
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!edit || !buttons) {
                ADD_FAILURE() << "no file name field or buttons";
                d->reject();
                return;
            }
            ProposedName = edit->text();
            if (!typed.isEmpty()) {
                QTest::mouseDClick(edit, Qt::LeftButton);
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, typed);
                closeCompleter();
            }
            TypedName = edit->text();
            shot(d, QStringLiteral("rohdaten_speichern"));
            CreateQuestion.clear();
            auto question = AnswerModalOf<QMessageBox>(
                [this, createAnswer](QMessageBox *box) {
                    CreateQuestion = box->text();
                    QTest::mouseClick(box->findChild<QPushButton *>(createAnswer), Qt::LeftButton);
                },
                3000);
            if (clickSave)
                QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            else
                QTest::keyClick(edit, Qt::Key_Return);
            const bool closed = WaitUntil([d] { return !d->isVisible(); }, 3000);
            *question = true;
            if (!closed) {
                ADD_FAILURE() << "the save dialog stayed open with " << TypedName.toStdString();
                d->reject();
            }
        });
    }

    TStripRecorder Strip;
    std::unique_ptr<TFOZARVAuswertung> Window;
    TFoRohdatenansicht *View = nullptr;
    qint32 Key = 0;
    int Shown = 0;
    QString DialogDirectory, ProposedName, CreateQuestion, TypedName;

private:
    std::unique_ptr<TStartupFixture> m_fixture;
    std::unique_ptr<TDMzARv> m_module;
    TTestDatabase m_db;
};

TEST_F(Rohdatenansicht, ShowsTheRunReadOnlyInTheDesignedColumnsAndMovesWithTheNavigator)
{
    inView([&](TFoRohdatenansicht *v) {
        EXPECT_EQ(v->windowTitle(), QStringLiteral("Ansicht Rohdaten"));
        EXPECT_EQ(v->Band->text(), QStringLiteral("Versuch A 1/2"));
        TDataset &m = DMZARV->Messdaten;
        TDBTableModel *model = v->Rohdatengrid->dbModel();
        ASSERT_EQ(model->rowCount(), 30);
        EXPECT_EQ(m.recNo(), 29); // the focus starts on the last record
        EXPECT_EQ(v->focusWidget(), v->Rohdatengrid);
        QStringList heads;
        for (int c = 0; c < model->columnCount(); ++c)
            heads << model->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(heads.mid(0, 9), (QStringList{"AUFTRAGKEY", "ZEITPUNKT", "SATZNR", "ZEIT_STD", "EREIGNIS",
                                                "FEHLER", "STATUS", "Temp [°C]", "U1 [V]"}));
        EXPECT_EQ(heads[17], QStringLiteral("I09 [µA]"));
        EXPECT_EQ(heads[18], QStringLiteral("U2 [V]"));
        EXPECT_EQ(heads[19], QStringLiteral("I10 [µA]"));
        EXPECT_EQ(heads[25], QStringLiteral("I16 [µA]"));
        EXPECT_EQ(model->cellText(4, 1), QStringLiteral("01.03.2026 08:25:00"));
        EXPECT_EQ(model->cellText(4, 7), QStringLiteral("130,3"));
        EXPECT_EQ(model->cellText(4, 9), QStringLiteral("501,063"));
        EXPECT_EQ(model->cellText(4, 18), QStringLiteral("-15,1 V"));
        shot(v, QStringLiteral("rohdatenansicht"));
        // Every caption and every cell text shows whole, the many decimals of the hours included.
        EXPECT_EQ(model->cellText(0, 3), QStringLiteral("0,0833333333333333"));
        const QFontMetrics cells(v->Rohdatengrid->font());
        const QFontMetrics captions(v->Rohdatengrid->horizontalHeader()->font());
        for (int c = 0; c < model->columnCount(); ++c) {
            const int width = v->Rohdatengrid->columnWidth(c);
            EXPECT_LE(captions.horizontalAdvance(heads[c]) + 8, width) << heads[c].toStdString();
            for (int r = 0; r < model->rowCount(); ++r)
                EXPECT_LE(cells.horizontalAdvance(model->cellText(r, c)) + 6, width)
                    << heads[c].toStdString() << " row " << r << ": " << model->cellText(r, c).toStdString();
        }

        // Typing into the grid changes no record.
        const QModelIndex cell = v->Rohdatengrid->model()->index(29, 7);
        v->Rohdatengrid->setCurrentIndex(cell);
        const QRect r = v->Rohdatengrid->visualRect(cell);
        QTest::mouseDClick(v->Rohdatengrid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::keyClicks(v->Rohdatengrid, QStringLiteral("999"));
        QTest::keyClick(v->Rohdatengrid, Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("777"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(v->Rohdatengrid, Qt::Key_Up);
        EXPECT_EQ(m.state(), TDatasetState::Browse);
        EXPECT_EQ(stored(QStringLiteral("TEMP"), 30), QStringLiteral("155.25"));

        // The navigator: ten records per jump.
        auto press = [&](TNavigateBtn b) {
            QTest::mouseClick(v->Messdaten_Navigator->button(b), Qt::LeftButton);
        };
        for (TNavigateBtn hidden : {nbInsert, nbDelete, nbEdit, nbPost, nbCancel})
            EXPECT_FALSE(v->Messdaten_Navigator->buttonVisible(hidden));
        press(nbFirst);
        EXPECT_EQ(m.recNo(), 0);
        press(nbNextSet);
        EXPECT_EQ(m.recNo(), 10);
        press(nbNext);
        EXPECT_EQ(m.recNo(), 11);
        press(nbPrior);
        press(nbPriorSet);
        EXPECT_EQ(m.recNo(), 0);
        press(nbLast);
        EXPECT_EQ(m.recNo(), 29);

        // Refresh: the records stored meanwhile appear, and the main window loads the run again.
        EXPECT_TRUE(DMZARV->InsertMeasurement(record(Key, 31)));
        EXPECT_TRUE(DMZARV->InsertMeasurement(record(Key, 32)));
        press(nbRefresh);
        EXPECT_EQ(model->rowCount(), 32);
        EXPECT_EQ(Window->ValueCount, 32);
        EXPECT_EQ(v->Rohdatengrid->model()->rowCount(), 32);
    });
    EXPECT_EQ(Shown, 1);
}

TEST_F(Rohdatenansicht, ExportsThroughTheSaveDialogWithTheWaitNoticeAndTheHeaderInfo)
{
    const QString folder = Exportpath + QStringLiteral("/A_1_2");
    ASSERT_FALSE(QDir(folder).exists());
    const QString csv = folder + QStringLiteral("/lauf.csv");
    const QString proposed = Datapath + QStringLiteral("/A_1_2/A_1_2");
    inView([&](TFoRohdatenansicht *v) {
        // A new name: the dialog starts in the export folder it made, offers the name under Datapath,
        // and asks before creating the file.
        answerSaveDialog(QStringLiteral("lauf.csv"), QStringLiteral("Ja"));
        QTest::mouseClick(v->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(DialogDirectory, folder);
        EXPECT_EQ(ProposedName, proposed + QStringLiteral(".csv"));
        EXPECT_EQ(TypedName, QStringLiteral("lauf.csv"));
        EXPECT_TRUE(CreateQuestion.contains(QStringLiteral("Soll sie erstellt werden?")))
            << CreateQuestion.toStdString();
        EXPECT_EQ(Strip.SystemInfos,
                  QStringList{csv + QStringLiteral("<br>wird erzeugt.<br>Bitte etwas Geduld.")});
        EXPECT_EQ(Strip.CursorWhileNotice, int(Qt::WaitCursor));
        EXPECT_EQ(Strip.Clears, 1);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QFile data(csv);
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        const QByteArray text = data.readAll();
        EXPECT_EQ(text.count("\r\n"), 31);
        EXPECT_TRUE(text.startsWith("AUFTRAGKEY;ZEITPUNKT;SATZNR;ZEIT_STD;")) << text.left(60).toStdString();
        EXPECT_TRUE(text.contains("\"Phase 1; Ende\""));
        QFile header(folder + QStringLiteral("/lauf.txt"));
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        const QByteArray head = header.readAll();
        EXPECT_TRUE(head.startsWith(
            "TeileNr.    : T-4711\r\nVersuchsNr. : A 1/2\r\nDateiname   : " + csv.toLocal8Bit() + "\r\n"))
            << head.toStdString();

        // The same name again: replaced without a question.
        EXPECT_TRUE(DMZARV->InsertMeasurement(record(Key, 31)));
        DMZARV->Messdaten.reopen();
        answerSaveDialog(QStringLiteral("lauf.csv"), QStringLiteral("Nein"));
        QTest::mouseClick(v->BitBtn2, Qt::LeftButton);
        EXPECT_TRUE(CreateQuestion.isEmpty()) << CreateQuestion.toStdString();
        data.close();
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        EXPECT_EQ(data.readAll().count("\r\n"), 32);
        EXPECT_EQ(Strip.Clears, 2);

        // "Nein" to a new name keeps the dialog open and writes nothing; cancelling it ends the export
        // without a notice.
        bool stayedOpen = false;
        AnswerModalOf<TSaveDialogRohdaten>([&](TSaveDialogRohdaten *d) {
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QStringLiteral("nein.xlsx"));
            closeCompleter();
            AnswerModalOf<QMessageBox>(
                [](QMessageBox *box) {
                    QTest::mouseClick(box->findChild<QPushButton *>("Nein"), Qt::LeftButton);
                },
                3000);
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            EXPECT_TRUE(WaitUntil(
                [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) == nullptr; },
                3000));
            stayedOpen = d->isVisible();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        QTest::mouseClick(v->BitBtn7, Qt::LeftButton);
        EXPECT_TRUE(stayedOpen);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/nein.xlsx")));
        EXPECT_EQ(Strip.SystemInfos.size(), 2);

        // The workbook under the proposed name, kept as offered and saved with the button: where the
        // order's data folder is, it goes there, its header-info file beside it.
        ASSERT_TRUE(QDir().mkpath(Datapath + QStringLiteral("/A_1_2")));
        answerSaveDialog(QString(), QStringLiteral("Ja"), true);
        QTest::mouseClick(v->BitBtn7, Qt::LeftButton);
        EXPECT_EQ(ProposedName, proposed + QStringLiteral(".xlsx"));
        EXPECT_TRUE(CreateQuestion.contains(QStringLiteral("Soll sie erstellt werden?")));
        QFile book(proposed + QStringLiteral(".xlsx"));
        ASSERT_TRUE(book.open(QIODevice::ReadOnly));
        EXPECT_TRUE(book.read(2) == "PK");
        EXPECT_TRUE(QFile::exists(proposed + QStringLiteral(".txt")));
        EXPECT_EQ(Strip.Clears, 3);
        EXPECT_EQ(Strip.SystemInfos.last(),
                  proposed + QStringLiteral(".xlsx<br>wird erzeugt.<br>Bitte etwas Geduld."));
        // Nothing but the exports and their header files: no temporary file is left behind.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("lauf.csv"), QStringLiteral("lauf.txt")}));
        EXPECT_EQ(QDir(Datapath + QStringLiteral("/A_1_2")).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("A_1_2.txt"), QStringLiteral("A_1_2.xlsx")}));
    });
}
