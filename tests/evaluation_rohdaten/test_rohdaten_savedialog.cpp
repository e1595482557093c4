// The raw-data view's save dialog and the header-info file beside an export, as the operator meets
// them: the evaluation window opened on a recorded run, "Rohdaten", an export button, the dialog's name
// field typed into and its buttons clicked, every message answered by its button.

#include "programtestenv.h"
#include "rawrecords.h"
#include "rohdatenui.h"
#include "screenshot.h"
#include "widgettest.h"

#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace rohdatenui;

// What the operator typed into the dialog and what the messages said.
struct TDialogRun
{
    QString Directory;
    QStringList Typed;
    QStringList Messages;
    bool StayedOpen = false;
};

} // namespace

class RohdatenSaveDialog : public testing::Test
{
protected:
    // The evaluation program started with these settings lines, a run of 12 records in the database,
    // the run chosen in the main window.
    void startWith(const QByteArray &settings)
    {
        Env.DebugMode = false;
        ASSERT_TRUE(zarvtest::StartEvaluation(Env, settings)) << Env.Error.toStdString();
        TTestOrder order;
        order.Number = QStringLiteral("S 7");
        Key = Env.insertOrder(order);
        ASSERT_GT(Key, 0);
        for (int satz = 1; satz <= 12; ++satz)
            ASSERT_TRUE(Env.Module->InsertMeasurement(RawRunRecord(Key, satz)));
        // The order came in on another connection, as another program would have stored it.
        Env.Module->Auftraege.close();
        Env.Module->Auftraege.open();
        ASSERT_NO_FATAL_FAILURE(Screen.show());
        ASSERT_NO_FATAL_FAILURE(Screen.pick(QStringLiteral("S 7"), Key));
    }
    void TearDown() override
    {
        Screen.close();
        zarvtest::StopEvaluation(Env);
    }
    // Opens the view with "Rohdaten", runs the steps in it and closes it with "zurück".
    void inView(const std::function<void(TFoRohdatenansicht *)> &steps) { Screen.inView(steps); }
    // Arms the answer of the save dialog: for each name in turn the name typed into the name field (an
    // empty one: the field left as proposed) and "Save" clicked; every message that comes is answered by
    // its button (a question with "Ja", a notice with "OK"). After the last name the dialog is cancelled
    // if it is still open.
    std::shared_ptr<TDialogRun> answerSaveDialog(const QStringList &names, const QString &screenshot = {})
    {
        auto run = std::make_shared<TDialogRun>();
        AnswerModalOf<TSaveDialogRohdaten>([names, run, screenshot](TSaveDialogRohdaten *d) {
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            run->Directory = d->directory().absolutePath();
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!edit || !buttons) {
                ADD_FAILURE() << "no file name field or buttons";
                d->reject();
                return;
            }
            for (const QString &name : names) {
                if (!name.isEmpty())
                    TypeFileName(edit, name);
                run->Typed << edit->text();
                auto message = AnswerModalOf<QMessageBox>(
                    [run, screenshot](QMessageBox *box) {
                        run->Messages << box->text();
                        if (!screenshot.isEmpty() && box->icon() == QMessageBox::Warning)
                            SaveScreenshot(box, screenshot);
                        QAbstractButton *answer = box->button(QMessageBox::Yes);
                        if (!answer)
                            answer = box->button(QMessageBox::Ok);
                        if (answer)
                            QTest::mouseClick(answer, Qt::LeftButton);
                        else
                            box->reject();
                    },
                    3000);
                QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
                WaitUntil([d] { return !d->isVisible(); }, 1000);
                *message = true;
                if (!d->isVisible())
                    return;
            }
            run->StayedOpen = true;
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        return run;
    }

    TProgramTestEnv Env;
    TRohdatenScreen Screen;
    qint32 Key = 0;
};

// A folder that is not there: the dialog says so, stays open after "OK", and writes nothing there; the
// name mended in the same dialog then exports.
TEST_F(RohdatenSaveDialog, RefusesAFolderThatIsNotThere)
{
    startWith({});
    if (HasFatalFailure())
        return;
    const QString folder = Exportpath + QStringLiteral("/S_7");
    const QString orderData = Datapath + QStringLiteral("/S_7");
    ASSERT_FALSE(QDir(orderData).exists());
    const QString notThere = QStringLiteral("\nDer Pfad ist nicht vorhanden.");
    inView([&](TFoRohdatenansicht *v) {
        // The proposal kept, where the order has no data folder; then a folder below the start folder
        // that is not there either; then the dialog cancelled: no export, no notice of one.
        // A whole path typed, whose first folders are there: the dialog's own completion then marks
        // those folders, which must not be taken for the name.
        auto cancelled = answerSaveDialog(
            {QString(), QStringLiteral("fehlt/tiefer/lauf.csv"), folder + QStringLiteral("/fehlt/ganz.csv")},
            QStringLiteral("rohdaten_pfad_fehlt"));
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn2"), Qt::LeftButton);
        EXPECT_EQ(cancelled->Directory, folder);
        EXPECT_EQ(cancelled->Typed.value(0), orderData + QStringLiteral("/S_7.csv"));
        EXPECT_EQ(cancelled->Messages,
                  (QStringList{QDir::toNativeSeparators(orderData) + notThere,
                               QDir::toNativeSeparators(folder + QStringLiteral("/fehlt/tiefer")) + notThere,
                               QDir::toNativeSeparators(folder + QStringLiteral("/fehlt")) + notThere}));
        EXPECT_TRUE(cancelled->StayedOpen);
        EXPECT_FALSE(QDir(orderData).exists());
        EXPECT_FALSE(QDir(folder + QStringLiteral("/fehlt")).exists());
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // The same refusal, then the name mended in the same dialog: asked for, created.
        auto mended = answerSaveDialog({QStringLiteral("fehlt/lauf.xlsx"), QStringLiteral("lauf.xlsx")});
        QTest::mouseClick(Part<QPushButton>(v, "BitBtn7"), Qt::LeftButton);
        ASSERT_EQ(mended->Messages.size(), 2) << mended->Messages.join('|').toStdString();
        EXPECT_EQ(mended->Messages[0],
                  QDir::toNativeSeparators(folder + QStringLiteral("/fehlt")) + notThere);
        EXPECT_TRUE(mended->Messages[1].contains(QStringLiteral("Soll sie erstellt werden?")));
        EXPECT_FALSE(mended->StayedOpen);
        EXPECT_FALSE(QDir(folder + QStringLiteral("/fehlt")).exists());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("lauf.txt"), QStringLiteral("lauf.xlsx")}));
    });
}

struct THeaderExtCase
{
    const char *Setting;  // Headerinfo_Fileext; nullptr: not in the settings
    const char *Export;   // the name typed into the dialog
    const char *Button;   // "BitBtn2" CSV, "BitBtn7" XLS
    const char *Expected; // the header-info file beside the export
};

class RohdatenHeaderExt : public RohdatenSaveDialog, public testing::WithParamInterface<THeaderExtCase>
{
};

// The header-info file takes the extension of the settings, with a "." put before one written without;
// where that would give the export's own name, it is appended instead, so the export is never replaced.
TEST_P(RohdatenHeaderExt, HeaderInfoFileBesideTheExport)
{
    const THeaderExtCase &c = GetParam();
    QByteArray settings;
    if (c.Setting)
        settings = QByteArray("[ZARVAusw]\r\nHeaderinfo_Fileext=") + c.Setting + "\r\n";
    startWith(settings);
    if (HasFatalFailure())
        return;
    const QString folder = Exportpath + QStringLiteral("/S_7");
    inView([&](TFoRohdatenansicht *v) {
        auto run = answerSaveDialog({QString::fromLatin1(c.Export)});
        QTest::mouseClick(Part<QPushButton>(v, c.Button), Qt::LeftButton);
        EXPECT_FALSE(run->StayedOpen) << run->Messages.join('|').toStdString();
    });
    const QString exported = folder + QLatin1Char('/') + QString::fromLatin1(c.Export);
    const QString header = folder + QLatin1Char('/') + QString::fromLatin1(c.Expected);
    // The export and its header-info file, nothing else (no temporary file left, the export not replaced).
    QStringList expected{QString::fromLatin1(c.Export), QString::fromLatin1(c.Expected)};
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), expected);
    // The export is itself, the header-info file names it.
    QFile data(exported);
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QByteArray head = data.read(2);
    if (QString::fromLatin1(c.Button) == QLatin1String("BitBtn7"))
        EXPECT_EQ(head, QByteArray("PK"));
    else
        EXPECT_EQ(head, QByteArray("AU"));
    QFile info(header);
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("Dateiname   : " + exported.toLocal8Bit() + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Settings, RohdatenHeaderExt,
                         testing::Values(THeaderExtCase{nullptr, "lauf.csv", "BitBtn2", "lauf.txt"},
                                         THeaderExtCase{".hdr", "lauf.csv", "BitBtn2", "lauf.hdr"},
                                         THeaderExtCase{"hdr", "lauf.xlsx", "BitBtn7", "lauf.hdr"},
                                         THeaderExtCase{".csv", "lauf.csv", "BitBtn2", "lauf.csv.csv"},
                                         THeaderExtCase{".csv", "lauf.xlsx", "BitBtn7", "lauf.csv"},
                                         THeaderExtCase{nullptr, "lauf.txt", "BitBtn2", "lauf.txt.txt"}));
