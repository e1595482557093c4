// Choosing a run in the evaluation window: the pick list acts on a chosen entry only, a choice made while
// a run loads abandons that load (its values are never shown) and is taken at once, a long run loads
// beside the window with its progress shown, the header editors show the order's fields in their display forms, and
// the header-file extension comes from the settings; a failed click is said each time and logged once.

#include "evalwindowenv.h"

#include "errguard.h"
#include "xrinit.h"
#include "xrlib_log.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <map>

namespace {

class EvalWindowChoice : public EvalWindowEnvTest
{
};

// What the operator would see, in order: each read of a run's records from the database (the run by its
// number) and each picture of Chart_U (the run by the voltage U1 of its first record).
class TLoadSequence : public QObject
{
public:
    TLoadSequence(TDatabase &db, ChartView *chart, std::map<qint32, QString> runByKey,
                  std::map<double, QString> runByFirstU1)
        : m_db(db), m_u1(nullptr), m_runByKey(std::move(runByKey)), m_runByFirstU1(std::move(runByFirstU1))
    {
        for (int i = 0; i < chart->seriesCount(); ++i)
            if (chart->series(i)->title() == QStringLiteral("U1"))
                m_u1 = chart->series(i);
        chart->canvas()->installEventFilter(this);
        m_db.setTraceHandler([this](const QString &line) { traced(line); });
        m_db.setTraceActive(true);
    }
    ~TLoadSequence() override
    {
        m_db.setTraceActive(false);
        m_db.setTraceHandler({});
    }

    QStringList Events;
    // AktAuftrag as it stood when each run read began.
    QStringList AktAuftragAtRead;

    QStringList reads() const { return Events.filter(QStringLiteral("read ")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_u1 && m_u1->count() > 0) {
            const auto run = m_runByFirstU1.find(m_u1->yValue(0));
            const QString shown = run == m_runByFirstU1.end() ? QStringLiteral("?") : run->second;
            const QString entry = QStringLiteral("painted ") + shown;
            if (Events.isEmpty() || Events.last() != entry)
                Events << entry;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void traced(const QString &line)
    {
        // the statement that fetches a run's records; the count before it only sizes the arrays
        static const QRegularExpression read(
            QStringLiteral("^Execute: select .* from MESSDATEN .*\\[(\\d+)\\]$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = read.match(line);
        if (!m.hasMatch() || line.contains(QStringLiteral("count("), Qt::CaseInsensitive))
            return;
        const auto run = m_runByKey.find(m.captured(1).toInt());
        Events << QStringLiteral("read ") + (run == m_runByKey.end() ? m.captured(1) : run->second);
        const TVarObject *akt = FindVariable(QStringLiteral("AktAuftrag"));
        AktAuftragAtRead << (akt ? akt->Value.toString() : QString());
    }

    TDatabase &m_db;
    ChartSeries *m_u1;
    std::map<qint32, QString> m_runByKey;
    std::map<double, QString> m_runByFirstU1;
};

} // namespace

// Typing is no choice: nothing loads until Enter.
TEST_F(EvalWindowChoice, TypingANumberLoadsNothingUntilEnter)
{
    addRun(QStringLiteral("4711"), 5, 10);
    addRun(QStringLiteral("4712"), 7, 20);
    makeWindow();
    QLineEdit *edit = pickList()->lineEdit();
    auto *refresh = widget<QPushButton>("BtnRefresh");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("4712"));
    QTest::qWait(300);
    EXPECT_EQ(pickList()->currentText(), QStringLiteral("4712"));
    EXPECT_TRUE(CurrentOrderNumber.isEmpty());
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    EXPECT_EQ(W->ValueCount, 0);
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(widget<QLineEdit>("dxDBEdit1")->text().isEmpty());

    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(
        WaitUntil([&] { return CurrentOrderNumber == QStringLiteral("4712") && !W->loading(); }, 20000));
    EXPECT_EQ(W->ValueCount, 7);
    EXPECT_DOUBLE_EQ(seriesTitled(widget<ChartView>("Chart_U"), QStringLiteral("U1"))->yValue(0), 21.0);
    EXPECT_TRUE(refresh->isEnabled());

    // typing another number over it changes nothing shown until Enter again
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("4711"));
    QTest::qWait(300);
    EXPECT_EQ(CurrentOrderNumber, QStringLiteral("4712"));
    EXPECT_EQ(W->ValueCount, 7);
    QTest::keyClick(edit, Qt::Key_Enter); // the key pad's Enter as well
    ASSERT_TRUE(
        WaitUntil([&] { return CurrentOrderNumber == QStringLiteral("4711") && !W->loading(); }, 20000));
    EXPECT_EQ(W->ValueCount, 5);
}

// The load of a run lets the window answer; a number chosen meanwhile is not lost and the load under way
// is abandoned for it: the first run's values are never drawn, the second run is read and drawn, once.
TEST_F(EvalWindowChoice, AChoiceWhileARunLoadsAbandonsThatLoad)
{
    const qint32 first = addRun(QStringLiteral("FIRST-1"), 40, 10);
    const qint32 second = addRun(QStringLiteral("SECOND-2"), 9, 500);
    makeWindow();
    TLoadSequence sequence(Env.Module->ZARVDB, widget<ChartView>("Chart_U"),
                           {{first, QStringLiteral("FIRST-1")}, {second, QStringLiteral("SECOND-2")}},
                           {{11.0, QStringLiteral("FIRST-1")}, {501.0, QStringLiteral("SECOND-2")}});
    QComboBox *combo = pickList();
    const int row = combo->findText(QStringLiteral("FIRST-1"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(openPickList());
    QAbstractItemView *list = combo->view();
    const QPoint at = pickListEntry(row);

    // The operator types the next number while the first one loads: the first message the window
    // processes after the click.
    bool typedWhileLoading = false;
    QString shownWhenTyped;
    QTimer::singleShot(0, W.get(), [&] {
        typedWhileLoading = W->loading();
        shownWhenTyped = CurrentOrderNumber;
        QLineEdit *edit = combo->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("SECOND-2"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(
        WaitUntil([&] { return CurrentOrderNumber == QStringLiteral("SECOND-2") && !W->loading(); }, 20000));
    EXPECT_TRUE(typedWhileLoading) << "the number was typed after the load, the test proves nothing";
    EXPECT_EQ(shownWhenTyped, QStringLiteral("FIRST-1"));
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, second);
    EXPECT_EQ(W->ValueCount, 9);
    ChartSeries *u1 = seriesTitled(widget<ChartView>("Chart_U"), QStringLiteral("U1"));
    ASSERT_EQ(u1->count(), 9);
    EXPECT_DOUBLE_EQ(u1->yValue(0), 501.0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("SECOND-2"));
    const TVarObject *akt = FindVariable(QStringLiteral("AktAuftrag"));
    ASSERT_TRUE(akt);
    EXPECT_EQ(akt->Value.toString(), QStringLiteral("SECOND-2"));
    SpinEvents(300);
    EXPECT_EQ(CurrentOrderNumber, QStringLiteral("SECOND-2")) << "nothing loads after it";

    // The second run read once; the first one never drawn, not even for a moment.
    EXPECT_EQ(sequence.reads().count(QStringLiteral("read SECOND-2")), 1)
        << sequence.Events.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(sequence.Events.contains(QStringLiteral("painted FIRST-1")))
        << sequence.Events.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(sequence.Events.endsWith(QStringLiteral("painted SECOND-2")))
        << sequence.Events.join(QStringLiteral(", ")).toStdString();
}

// A long run is read beside the window: the window shows "Messdaten werden geladen …" with a progress
// bar, keeps answering, and takes another run chosen through the pick list meanwhile; the long run's
// values are never shown. Chosen again and left to load, it comes whole.
TEST_F(EvalWindowChoice, ALongRunLoadsBesideTheWindowAndAnotherChoiceAbandonsIt)
{
    const int longCount = 400000;
    const qint32 shortKey = addRun(QStringLiteral("SHORT-1"), 12, 700);
    // the long run made by the engine in one statement
    {
        QString columns, values;
        for (int i = 1; i <= ChannelCount; ++i) {
            columns += QStringLiteral(", I%1").arg(i, 2, 10, QLatin1Char('0'));
            values += QStringLiteral(", %1 + mod(:i, 50) * 0.01").arg(i);
        }
        Env.sql().transaction();
        QSqlQuery q(Env.sql());
        const QString sql =
            QStringLiteral("execute block as declare k integer; declare i integer = 1; begin\n"
                           "  insert into AUFTRAEGE (VERSUCHSNR, TEILENR, BAUTEILTYP, STATUS, BEDIENER,\n"
                           "    SPEICHERFREQ, ANZAHLDATENSAETZE, BT01) values ('LONG-1', 'T-1', 2,\n"
                           "    'Versuch beendet', 'Test', 5, %1, 'DUT') returning AUFTRAGKEY into :k;\n"
                           "  while (i <= %1) do begin\n"
                           "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, STATUS, TEMP,\n"
                           "      U1, U2%2) values (:k, :i, dateadd(:i * 5 minute to timestamp\n"
                           "      '2026-01-01 00:00:00'), :i / 12.0, '2', 140, 300 + mod(:i, 9), -300%3);\n"
                           "    i = i + 1;\n"
                           "  end\n"
                           "end")
                .arg(longCount)
                .arg(columns, values);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        ASSERT_TRUE(Env.sql().commit());
        Env.Module->Auftraege.close();
        Env.Module->Auftraege.open();
    }
    makeWindow();
    QComboBox *combo = pickList();

    // While the long run loads: a picture, the progress as the operator sees it, how long the window
    // leaves a timer waiting, and then the other run chosen through the drop-down.
    bool sawProgress = false;
    QString progressText;
    int longestStallMs = 0;
    bool choseMeanwhile = false;
    QElapsedTimer lastTick;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, W.get(), [&] {
        if (lastTick.isValid())
            longestStallMs = std::max(longestStallMs, int(lastTick.elapsed()));
        lastTick.restart();
        auto *panel = W->findChild<QWidget *>(QStringLiteral("LoadProgress"));
        if (!sawProgress && panel && panel->isVisible() && W->loading()) {
            sawProgress = true;
            auto *text = panel->findChild<QLabel *>(QStringLiteral("LoadProgressText"));
            progressText = text ? text->text() : QString();
            auto *bar = panel->findChild<QProgressBar *>(QStringLiteral("LoadProgressBar"));
            EXPECT_TRUE(bar && bar->isVisible());
            EXPECT_EQ(bar ? bar->maximum() : 0, longCount) << "the header's record count scales the bar";
            SaveScreenshot(W.get(), QStringLiteral("evalwindow_longrun_loading"));
            watch.stop();
            lastTick.invalidate();
            choseMeanwhile = W->loading();
            EXPECT_TRUE(zarvtest::PickRun(W.get(), QStringLiteral("SHORT-1")));
            watch.start();
        }
    });
    watch.start();
    ASSERT_TRUE(zarvtest::PickRun(W.get(), QStringLiteral("LONG-1")));
    ASSERT_TRUE(
        WaitUntil([&] { return CurrentOrderNumber == QStringLiteral("SHORT-1") && !W->loading(); }, 60000));
    watch.stop();
    EXPECT_TRUE(sawProgress) << "no progress shown while the long run loaded";
    EXPECT_TRUE(choseMeanwhile) << "the long run was read before the other choice: the test proves nothing";
    EXPECT_EQ(progressText, QStringLiteral("Messdaten werden geladen \u2026"));
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, shortKey);
    EXPECT_EQ(W->ValueCount, 12);
    ChartSeries *u1 = seriesTitled(widget<ChartView>("Chart_U"), QStringLiteral("U1"));
    ASSERT_EQ(u1->count(), 12);
    EXPECT_DOUBLE_EQ(u1->yValue(0), 701.0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("SHORT-1"));
    auto *panel = W->findChild<QWidget *>(QStringLiteral("LoadProgress"));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    // a generous bound for a loaded machine: a window frozen by the read stalls for seconds
    EXPECT_LT(longestStallMs, 1500);

    // chosen again and left alone, the long run comes whole
    ASSERT_TRUE(pick(QStringLiteral("LONG-1")));
    EXPECT_EQ(W->ValueCount, longCount);
    ASSERT_EQ(u1->count(), longCount);
    EXPECT_DOUBLE_EQ(u1->yValue(longCount - 1), 300 + longCount % 9);
    // record 49 (index 48): 18 + 49 * 0.01, stored as a 32-bit float
    EXPECT_NEAR(seriesTitled(widget<ChartView>("chart_I"), QStringLiteral("I18"))->yValue(48), 18.49, 1e-5);
    EXPECT_FALSE(panel->isVisible());
    SpinEvents(200);
    SaveScreenshot(W.get(), QStringLiteral("evalwindow_longrun_loaded"));
}

// A record without a time is drawn as a gap at its place in both time modes: counted, its neighbours not
// joined over it, its values nowhere else.
TEST_F(EvalWindowChoice, ARecordWithoutATimeIsAGapAtItsPlace)
{
    const qint32 key = addRun(QStringLiteral("NULLZEIT-1"), 8, 40);
    {
        Env.sql().transaction();
        QSqlQuery q(Env.sql());
        ASSERT_TRUE(q.exec(QStringLiteral("update MESSDATEN set ZEITPUNKT = null, ZEIT_STD = null where AUFTRAGKEY = %1 "
                                          "and SATZNR = 4")
                               .arg(key)))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(Env.sql().commit());
    }
    makeWindow();
    for (const bool stamps : {false, true}) {
        SCOPED_TRACE(stamps ? "time stamps" : "hours");
        W->Settings.Zeitspempel = stamps;
        W->Settings.ZeitspempelChanged = true;
        ASSERT_TRUE(pick(QStringLiteral("NULLZEIT-1")));
        ChartSeries *u1 = seriesTitled(widget<ChartView>("Chart_U"), QStringLiteral("U1"));
        ASSERT_EQ(u1->count(), 8) << "the record without a time was dropped";
        // record 4 stands where record 3 stands, as a gap; the others as recorded
        EXPECT_DOUBLE_EQ(u1->yValue(2), 43.0);
        EXPECT_TRUE(std::isnan(u1->yValue(3)));
        EXPECT_EQ(u1->xValue(3), u1->xValue(2));
        EXPECT_DOUBLE_EQ(u1->yValue(4), 45.0);
        EXPECT_GT(u1->xValue(4), u1->xValue(3));
        double lo = 0, hi = 0;
        ASSERT_TRUE(u1->yRange(lo, hi, false));
        EXPECT_EQ(lo, 41.0);
        EXPECT_EQ(hi, 48.0);
        SaveScreenshot(W.get(), stamps ? QStringLiteral("evalwindow_nulltime_stamps")
                                       : QStringLiteral("evalwindow_nulltime_hours"));
        pickList()->setEditText(QString()); // the same run chosen again is a new choice
        QTest::keyClick(pickList()->lineEdit(), Qt::Key_Return);
    }
}

// The header editors show the order's fields in the forms the operators know: the device type by its
// name, the start date as a date, empty editors for fields never written.
TEST_F(EvalWindowChoice, HeaderEditorsShowTypeNamesDatesAndNothingForNull)
{
    struct TCase
    {
        const char *Number;
        int Type;
        const char *Datum;   // SQL literal
        const char *RestPos; // SQL literal
        QString BauteilArt;
        QString DatumText;
        QString RestPosText;
    };
    const TCase cases[] = {
        {"TYPE-2", 2, "TIMESTAMP '2026-03-05 08:15:00'", "1.5", QStringLiteral("IGBT"),
         QStringLiteral("05.03.2026"), QStringLiteral("1,50 h")},
        {"TYPE-3", 3, "TIMESTAMP '2025-12-31 23:59:00'", "1234.567", QStringLiteral("Mosfet"),
         QStringLiteral("31.12.2025"), QStringLiteral("1234,57 h")},
        {"TYPE-NULL", 0, "NULL", "NULL", QString(), QString(), QString()},
    };
    for (const TCase &c : cases) {
        const qint32 key = addRun(QString::fromLatin1(c.Number), 2, 10, {}, c.Type);
        const QString type = c.Type ? QString::number(c.Type) : QStringLiteral("NULL");
        Env.scalar(QStringLiteral("UPDATE AUFTRAEGE SET BAUTEILTYP = %1, DATUM = %2, RESTZEIT_POS = %3, "
                                  "RESTZEIT_NEG = NULL WHERE AUFTRAGKEY = ?")
                       .arg(type, QString::fromLatin1(c.Datum), QString::fromLatin1(c.RestPos)),
                   {key});
    }
    Env.Module->Auftraege.close();
    Env.Module->Auftraege.open();
    makeWindow();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Number);
        ASSERT_TRUE(pick(QString::fromLatin1(c.Number)));
        EXPECT_EQ(widget<QLineEdit>("anz_Bauteilart")->text(), c.BauteilArt);
        EXPECT_EQ(widget<QLineEdit>("Datum")->text(), c.DatumText);
        EXPECT_EQ(widget<QLineEdit>("Rest_pos")->text(), c.RestPosText);
        EXPECT_TRUE(widget<QLineEdit>("Rest_NEG")->text().isEmpty());
        EXPECT_EQ(widget<QLineEdit>("dxDBEdit1")->text(), QStringLiteral("T-1"));
    }
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_header_null.png")));
}

// The export's header file takes its extension from the settings, read when the window is made.
TEST_F(EvalWindowChoice, TheHeaderFileExtensionComesFromTheSettings)
{
    struct TCase
    {
        const char *Section; // null: no key
        const char *Value;
        QString Expected;
    };
    const TCase cases[] = {
        {nullptr, nullptr, QStringLiteral(".txt")},
        {"ZARVAusw", ".hdr", QStringLiteral(".hdr")},
        {"zarvausw", ".kopf", QStringLiteral(".kopf")}, // section names are case-insensitive
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "none");
        W.reset();
        IniOpen();
        ProgramIni->eraseSection(QStringLiteral("ZARVAusw"));
        if (c.Section)
            IniWriteString(QString::fromLatin1(c.Section), QStringLiteral("Headerinfo_Fileext"),
                           QString::fromLatin1(c.Value));
        IniClose();
        HeaderInfoExt = QStringLiteral("vorher");
        makeWindow();
        EXPECT_EQ(HeaderInfoExt, c.Expected);
    }
}

// What a click runs into (here the database shut down under the window) is said in the message box at
// each click, and goes into the daily log once, under "ErrInfo", however often the operator clicks.
TEST_F(EvalWindowChoice, AFailedRefreshIsSaidEachTimeAndLoggedOnce)
{
    addRun(QStringLiteral("GONE-DB"), 5, 10);
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("GONE-DB")));
    COM_Logging = true;
    ResetSwallowedErrors();
    Env.Fixture->Boxes.Boxes.clear();
    Env.Module->ZARVDB.disconnect();
    Env.dropSql();
    ASSERT_TRUE(Env.gfix(
        {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")}))
        << Env.Error.toStdString();
    auto *refresh = widget<QPushButton>("BtnRefresh");
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTest::qWait(20);
    }
    const QStringList boxes = Env.Fixture->Boxes.texts();
    ASSERT_EQ(boxes.size(), 3) << boxes.join(u'|').toStdString();
    EXPECT_FALSE(boxes.first().isEmpty());
    ASSERT_NE(LogFile, nullptr);
    QStringList logged;
    for (const TLogItem &item : LogFile->QueuedItems())
        if (item.Category.trimmed() == QStringLiteral("ErrInfo") && item.Text.contains(boxes.first()))
            logged << item.Text;
    EXPECT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(W->isVisible()) << "the window stays usable";
    EXPECT_TRUE(Env.gfix({QStringLiteral("-online")})) << Env.Error.toStdString();
}
