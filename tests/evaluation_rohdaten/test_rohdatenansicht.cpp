// The raw-data view as the operator uses it: chosen in the main window, opened by "Rohdaten", moved
// through with the navigator, exported through the save dialog, closed with "zurück".

#include "dialoganswer.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "widgettest.h"

#include "rawreaders.h"
#include "rawrecords.h"
#include "rohdatenui.h"

#include "application.h"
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
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace rohdatenui;

void shot(QWidget *w, const QString &name)
{
    SaveScreenshot(w, name);
}

// A small file system of its own for a folder, so that a write there really fails: root, who runs the
// tests here, ignores the permission bits of a folder. Unmounted when the test ends.
class TSmallDisk
{
public:
    TSmallDisk(const QString &folder, const QString &size) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=") + size, QStringLiteral("zarvtest"), folder}) == 0;
    }
    ~TSmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    bool mounted() const { return m_mounted; }
    // Fills the disk with a file of its own, then gives back room bytes of it.
    bool fill(qint64 room)
    {
        QFile filler(m_folder + QStringLiteral("/belegt.bin"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        return filler.resize(qMax<qint64>(0, filler.size() - room));
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

TMessdaten record(qint32 key, qint32 satz)
{
    TMessdaten m = RawRunRecord(key, satz);
    if (satz == 5)
        m.EREIGNIS = QStringLiteral("Phase 1; Ende");
    return m;
}

} // namespace

class Rohdatenansicht : public testing::Test
{
protected:
    void SetUp() override
    {
        // The evaluation program as started: its name rule for folder and file names, Qt's dialogs in
        // German.
        Env.DebugMode = false;
        ASSERT_TRUE(zarvtest::StartEvaluation(Env)) << Env.Error.toStdString();
        ASSERT_TRUE(LoadQtGerman()) << "no German translation of Qt's dialogs";
        ASSERT_TRUE(Env.Module->ZARVDB.connected());
        TDataset &a = Env.Module->Auftraege;
        a.insert();
        Env.Module->SetNewOrderDefaults();
        Env.Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("A 1/2"));
        Env.Module->AuftraegeTEILENR->setValue(QStringLiteral("T-4711"));
        ASSERT_TRUE(a.post());
        Key = Env.Module->AuftraegeAUFTRAGKEY->asInteger();
        for (int satz = 1; satz <= 30; ++satz)
            ASSERT_TRUE(Env.Module->InsertMeasurement(record(Key, satz)));

        ASSERT_NO_FATAL_FAILURE(Screen.show());
        ASSERT_NO_FATAL_FAILURE(Screen.pick(QStringLiteral("A 1/2"), Key));
        ASSERT_TRUE(Part<QPushButton>(Window(), "BtnRohdaten")->isEnabled());
    }
    void TearDown() override
    {
        Screen.close();
        zarvtest::StopEvaluation(Env);
    }
    TFOZARVAuswertung *Window() const { return Screen.Window.get(); }
    // Opens the view with the main window's button and runs the steps inside it.
    void inView(const std::function<void(TFoRohdatenansicht *)> &steps) { Screen.inView(steps); }
    QString stored(const QString &column, int satz)
    {
        QSqlQuery q(Env.Module->TaMessdaten.connection());
        q.prepare(QStringLiteral("select ") + column +
                  QStringLiteral(" from MESSDATEN where AUFTRAGKEY = ? and SATZNR = ?"));
        q.addBindValue(Key);
        q.addBindValue(satz);
        q.exec();
        return q.next() ? q.value(0).toString() : QString();
    }
    // Answers the next save dialog (see AnswerSaveDialog), noting what the operator saw in it.
    void answerSaveDialog(const QString &typed, const QString &createAnswer, bool clickSave = false)
    {
        auto seen = std::make_shared<TSaveAnswer>();
        m_seen = seen;
        AnswerSaveDialog<TSaveDialogRohdaten>(seen, typed, createAnswer, clickSave, [](QWidget *d) {
            shot(d, QStringLiteral("rohdaten_speichern"));
        });
    }
    QString dialogDirectory() const { return m_seen ? m_seen->Directory : QString(); }
    QString proposedName() const { return m_seen ? m_seen->Proposed : QString(); }
    QString typedName() const { return m_seen ? m_seen->Typed : QString(); }
    QString createQuestion() const { return m_seen ? m_seen->CreateQuestion : QString(); }

    TProgramTestEnv Env;
    TRecordingSink &Strip = Env.Sink;
    TRohdatenScreen Screen;
    qint32 Key = 0;

private:
    std::shared_ptr<TSaveAnswer> m_seen;
};

TEST_F(Rohdatenansicht, ShowsTheRunReadOnlyInTheDesignedColumnsAndMovesWithTheNavigator)
{
    inView([&](TFoRohdatenansicht *v) {
        auto *grid = Part<TDBGrid>(v, "Rohdatengrid");
        auto *navigator = Part<TDBNavigator>(v, "Messdaten_Navigator");
        EXPECT_EQ(v->windowTitle(), QStringLiteral("Ansicht Rohdaten"));
        EXPECT_EQ(Part<QLabel>(v, "Band")->text(), QStringLiteral("Versuch A 1/2"));
        TDataset &m = DMZARV->Messdaten;
        TDBTableModel *model = grid->dbModel();
        ASSERT_EQ(model->rowCount(), 30);
        EXPECT_EQ(m.recNo(), 29); // the focus starts on the last record
        EXPECT_EQ(v->focusWidget(), grid);
        QStringList heads;
        for (int c = 0; c < model->columnCount(); ++c)
            heads << model->headerData(c, Qt::Horizontal).toString();
        // The export's captions, column by column: U2 between I09 and I10.
        ASSERT_EQ(heads, RawExportCaptions());
        EXPECT_EQ(model->cellText(4, 1), QStringLiteral("01.03.2026 08:25:00"));
        EXPECT_EQ(model->cellText(4, 7), QStringLiteral("130,3"));
        EXPECT_EQ(model->cellText(4, 9), QStringLiteral("501,063"));
        EXPECT_EQ(model->cellText(4, 18), QStringLiteral("-15,1 V"));
        shot(v, QStringLiteral("rohdatenansicht"));
        // Every caption and every cell text shows whole, the many decimals of the hours included.
        EXPECT_EQ(model->cellText(0, 3), QStringLiteral("0,0833333333333333"));
        const QFontMetrics cells(grid->font());
        const QFontMetrics captions(grid->horizontalHeader()->font());
        for (int c = 0; c < model->columnCount(); ++c) {
            const int width = grid->columnWidth(c);
            EXPECT_LE(captions.horizontalAdvance(heads[c]) + 8, width) << heads[c].toStdString();
            for (int r = 0; r < model->rowCount(); ++r)
                EXPECT_LE(cells.horizontalAdvance(model->cellText(r, c)) + 6, width)
                    << heads[c].toStdString() << " row " << r << ": " << model->cellText(r, c).toStdString();
        }

        // Typing into the grid changes no record.
        const QModelIndex cell = grid->model()->index(29, 7);
        grid->setCurrentIndex(cell);
        const QRect r = grid->visualRect(cell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::keyClicks(grid, QStringLiteral("999"));
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("777"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Up);
        EXPECT_EQ(m.state(), TDatasetState::Browse);
        EXPECT_EQ(stored(QStringLiteral("TEMP"), 30), QStringLiteral("155.25"));

        // The navigator: ten records per jump.
        auto press = [&](TNavigateBtn b) { QTest::mouseClick(navigator->button(b), Qt::LeftButton); };
        for (TNavigateBtn hidden : {nbInsert, nbDelete, nbEdit, nbPost, nbCancel})
            EXPECT_FALSE(navigator->buttonVisible(hidden));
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
        EXPECT_EQ(Window()->ValueCount, 32);
        EXPECT_EQ(grid->model()->rowCount(), 32);
    });
    EXPECT_EQ(Screen.Shown, 1);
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
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn2"), Qt::LeftButton);
        EXPECT_EQ(dialogDirectory(), folder);
        EXPECT_EQ(proposedName(), proposed + QStringLiteral(".csv"));
        EXPECT_EQ(typedName(), QStringLiteral("lauf.csv"));
        EXPECT_TRUE(createQuestion().contains(QStringLiteral("Soll sie erstellt werden?")))
            << createQuestion().toStdString();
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
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn2"), Qt::LeftButton);
        EXPECT_TRUE(createQuestion().isEmpty()) << createQuestion().toStdString();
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
            TypeFileName(d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")),
                         QStringLiteral("nein.xlsx"));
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
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn7"), Qt::LeftButton);
        EXPECT_TRUE(stayedOpen);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/nein.xlsx")));
        EXPECT_EQ(Strip.SystemInfos.size(), 2);

        // The workbook under the proposed name, kept as offered and saved with the button: where the
        // order's data folder is, it goes there, its header-info file beside it.
        ASSERT_TRUE(QDir().mkpath(Datapath + QStringLiteral("/A_1_2")));
        answerSaveDialog(QString(), QStringLiteral("Ja"), true);
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn7"), Qt::LeftButton);
        EXPECT_EQ(proposedName(), proposed + QStringLiteral(".xlsx"));
        EXPECT_TRUE(createQuestion().contains(QStringLiteral("Soll sie erstellt werden?")));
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

TEST_F(Rohdatenansicht, AFailedExportSaysSoAndLeavesNoFileUnderTheChosenName)
{
    // The export folder on a disk with one page of room left: an export of the run does not fit.
    const QString folder = Exportpath + QStringLiteral("/A_1_2");
    TSmallDisk disk(folder, QStringLiteral("64k"));
    if (!disk.mounted())
        GTEST_SKIP() << "no file system of the test's own (mounting needs root)";
    const QString old = folder + QStringLiteral("/lauf.csv");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alter Export\r\n");
    }
    ASSERT_TRUE(disk.fill(4096));
    ASSERT_LE(QStorageInfo(folder).bytesFree(), 4096);
    ASSERT_EQ(QStorageInfo(folder).rootPath(), folder);
    // The message the operator sees is a real message box, answered by its button.
    InstallWidgetMessageBoxes();
    struct Case
    {
        const char *button, *typed, *createAnswer;
    } cases[] = {
        {"BitBtn2", "lauf.csv", "Nein"}, // over an earlier export: no question, the old file stays
        {"BitBtn7", "neu.xlsx", "Ja"},   // a new workbook, confirmed
    };
    inView([&](TFoRohdatenansicht *v) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            const QString chosen = folder + QLatin1Char('/') + QString::fromLatin1(c.typed);
            const int clearsBefore = Strip.Clears;
            QString message;
            bool noticeClearedFirst = false, cursorBack = false;
            answerSaveDialog(QString::fromLatin1(c.typed), QString::fromLatin1(c.createAnswer));
            auto answered = AnswerModalOf<QMessageBox>(
                [&](QMessageBox *box) {
                    message = box->text();
                    noticeClearedFirst = Strip.Clears == clearsBefore + 1;
                    cursorBack = QApplication::overrideCursor() == nullptr;
                    shot(box, QStringLiteral("rohdaten_exportfehler"));
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                },
                20000,
                // not the save dialog's own question whether to create the file
                [](QMessageBox *box) {
                    return qobject_cast<TSaveDialogRohdaten *>(box->parentWidget()) == nullptr;
                });
            QTest::mouseClick(Part<QPushButton>(v, c.button), Qt::LeftButton);
            *answered = true; // no later dialog is taken for the message
            EXPECT_EQ(Strip.SystemInfos.last(),
                      chosen + QStringLiteral("<br>wird erzeugt.<br>Bitte etwas Geduld."));
            EXPECT_TRUE(message.contains(QStringLiteral("konnte nicht geschrieben werden")))
                << message.toStdString();
            // in German, the disk named as full and the file not written named whole
            EXPECT_TRUE(message.contains(QStringLiteral("Der Datenträger ist voll"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(chosen))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("Unbekannter Fehler"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("ZIP"), Qt::CaseInsensitive)) << message.toStdString();
            EXPECT_TRUE(noticeClearedFirst) << "the wait notice still said the file is being made";
            EXPECT_TRUE(cursorBack) << "the wait cursor stayed over the message";
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(Strip.Clears, clearsBefore + 1);
            EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + QFileInfo(chosen).completeBaseName() +
                                       QStringLiteral(".txt")));
            EXPECT_TRUE(v->isVisible());
        }
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("alter Export\r\n"));
        // No half file under either name, and no temporary one beside them.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("belegt.bin"), QStringLiteral("lauf.csv")}));
    });
}

// A workbook is Office Open XML: whatever the operator types, its file name ends in ".xlsx", the question
// before a new file names that file, and the header-info file is named after it.
TEST_F(Rohdatenansicht, TheWorkbookIsNamedXlsxWhateverIsTyped)
{
    const QString folder = Exportpath + QStringLiteral("/A_1_2");
    struct Case
    {
        const char *Typed, *Written;
    } cases[] = {
        {"lauf.xls", "lauf.xlsx"},          // the old workbook's extension is replaced
        {"ohne", "ohne.xlsx"},              // none typed: appended
        {"gross.XLSX", "gross.XLSX"},       // already right, in any case
        {"lauf.csv", "lauf.csv.xlsx"},      // another extension stays part of the name
    };
    inView([&](TFoRohdatenansicht *v) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Typed);
            const QString written = folder + QLatin1Char('/') + QString::fromLatin1(c.Written);
            answerSaveDialog(QString::fromLatin1(c.Typed), QStringLiteral("Ja"));
            QTest::mouseClick(Part<QPushButton>(v, "BitBtn7"), Qt::LeftButton);
            EXPECT_TRUE(createQuestion().contains(QDir::toNativeSeparators(written))) << createQuestion().toStdString();
            EXPECT_TRUE(QFileInfo(written).size() > 0) << written.toStdString();
            QFile book(written);
            ASSERT_TRUE(book.open(QIODevice::ReadOnly));
            EXPECT_TRUE(book.read(2) == "PK") << "no Office Open XML workbook";
            EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QFileInfo(written).completeBaseName() +
                                      QStringLiteral(".txt")));
        }
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/lauf.xls")));
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ohne")));
    });
}

// An export folder that cannot be made is said, in a message box answered by its button; the save
// dialog then starts in the nearest folder of that path that is there, and the export still works.
TEST_F(Rohdatenansicht, AnExportFolderThatCannotBeMadeIsSaid)
{
    // a regular file where the export folder's parent should be: no one can make a folder in it
    const QString base = QFileInfo(Exportpath).absolutePath();
    const QString blocker = base + QStringLiteral("/kein_ordner");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString savedExportpath = Exportpath;
    Exportpath = blocker + QStringLiteral("/Export");
    InstallWidgetMessageBoxes();
    QString message;
    inView([&](TFoRohdatenansicht *v) {
        auto answered = AnswerModalOf<QMessageBox>(
            [&](QMessageBox *box) {
                message = box->text();
                shot(box, QStringLiteral("rohdaten_exportordner"));
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            },
            20000,
            [](QMessageBox *box) { return qobject_cast<TSaveDialogRohdaten *>(box->parentWidget()) == nullptr; });
        answerSaveDialog(QStringLiteral("trotzdem.csv"), QStringLiteral("Ja"));
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn2"), Qt::LeftButton);
        *answered = true;
    });
    Exportpath = savedExportpath;
    EXPECT_TRUE(message.contains(QStringLiteral("Der Exportordner"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(blocker + QStringLiteral("/Export/A_1_2"))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("konnte nicht angelegt werden"))) << message.toStdString();
    EXPECT_EQ(dialogDirectory(), base) << "not the nearest folder that is there";
    EXPECT_NE(dialogDirectory(), QDir::currentPath());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/trotzdem.csv")).size() > 0);
}
