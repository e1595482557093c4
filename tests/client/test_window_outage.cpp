// The client window through a database outage in the middle of a run: the run is registered and started
// by the window's buttons, the database goes away for real (shut down with gfix) while the stand goes on,
// the records wait in the spool and the message strip says how many, the database error comes once, the
// channels stay in sight, and once the database is back every record is stored exactly once.

#include "databaserecorder.h"
#include "operatorwindow.h"
#include "xrlib_msg.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Records what reaches the strip and hands it on to the real strip.
class TTeeSink final : public TMessageSink
{
public:
    explicit TTeeSink(TMessageSink *strip) : m_strip(strip) {}
    void showError(const QString &text, int positionType, bool noAutoHide) override
    {
        Errors << text;
        m_strip->showError(text, positionType, noAutoHide);
    }
    void showInfo(const QString &text, bool stayOnTop, int positionType) override
    {
        m_strip->showInfo(text, stayOnTop, positionType);
    }
    void showSystemInfo(const QString &text) override
    {
        Notices << text;
        m_strip->showSystemInfo(text);
    }
    void clearSystemInfo() override { m_strip->clearSystemInfo(); }
    QStringList Errors;
    QStringList Notices;

private:
    TMessageSink *m_strip;
};

class OutageTest : public OperatorWindowTest
{
protected:
    // Five stand minutes a second: a record every 200 ms, the whole run of two hours in about 24 s.
    QStringList simulatorArgs() const override
    {
        return {QStringLiteral("--time-scale"), QStringLiteral("300")};
    }
    // The real strip is in place before the window starts, so whatever the window shows from its first
    // moment on is both recorded and on the strip.
    void beforeWindow() override
    {
        InstallMessageStrip();
        Tee = std::make_unique<TTeeSink>(MessageSink());
        SetMessageSink(Tee.get());
    }
    void SetUp() override { startWindow(); }
    void TearDown() override
    {
        OperatorWindowTest::TearDown();
        DestroyMessageStrip();
        SetMessageSink(&Env.Sink);
        Tee.reset();
    }

    void gfix(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("gfix"), args + QStringList{Env.Db.FileName});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    int spooled() const { return W->databaseRecorder()->spooledCount(); }
    TFoMsg *strip() const { return TFoMsg::MsgForm(); }
    bool noticeShown() const
    {
        return strip() && strip()->isVisible() && strip()->kind() == TFoMsg::TKind::System;
    }
    int noticeCount() const
    {
        static const QRegularExpression number(QStringLiteral(": (\\d+) Messdatens"));
        const QRegularExpressionMatch m = number.match(strip()->messageText());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // The window as the operator sees it, with the strip painted where it lies over it.
    void shotWithStrip(const QString &name)
    {
        const QString folder = ScreenshotFolder();
        QCoreApplication::processEvents();
        QPixmap picture = W->grab();
        if (strip() && strip()->isVisible()) {
            QPainter p(&picture);
            p.drawPixmap(W->mapFromGlobal(strip()->mapToGlobal(QPoint(0, 0))), strip()->grab());
        }
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }

    std::unique_ptr<TTeeSink> Tee;
};

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

TEST_F(OutageTest, RecordsWaitInTheSpoolWithANoticeAndAreAllStoredOnceTheDatabaseIsBack)
{
    ASSERT_NE(W->databaseRecorder(), nullptr);
    QTest::mouseClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::LeftButton);
    pickByMouse(QStringLiteral("DEMO-001"));
    expectShown(QStringLiteral("DEMO-001"));
    ASSERT_TRUE(WaitUntil([&] { return find<QPushButton>("Laden_Btn")->isEnabled(); }, 3000));
    QTest::mouseClick(find<QPushButton>("Laden_Btn"), Qt::LeftButton);
    ASSERT_TRUE(waitStand(Keys[0])) << "the stand did not take the order";
    ASSERT_TRUE(WaitUntil([&] { return find<QPushButton>("Starten_Btn")->isEnabled(); }, 5000));
    QTest::mouseClick(find<QPushButton>("Starten_Btn"), Qt::LeftButton);
    const QVariantList key{Keys[0]};
    const QString stored = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?");
    ASSERT_TRUE(WaitUntil([&] { return Env.scalar(stored, key).toInt() >= 5; }, 20000))
        << "no records arrive";
    EXPECT_EQ(spooled(), 0);
    EXPECT_FALSE(noticeShown());
    EXPECT_FALSE(Tee->Errors.contains(QStringLiteral("Fehler in INSMessdaten")));

    Env.dropSql();
    gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")});
    ASSERT_TRUE(WaitUntil([&] { return spooled() >= 10; }, 20000)) << "spooled " << spooled();
    // The notice follows the spool within a tick of its timer.
    ASSERT_TRUE(WaitUntil([&] { return noticeShown() && noticeCount() == spooled(); }, 5000))
        << (strip() ? strip()->messageText().toStdString() : std::string("no strip")) << " spooled "
        << spooled();
    EXPECT_EQ(strip()->messageText(), TFoAnlagenstatus::SpoolNoticeText(spooled()));
    EXPECT_EQ(TFoMsg::PendingSystemInfo(), TFoAnlagenstatus::SpoolNoticeText(noticeCount()));
    // A notice never counts down during the outage: the stand goes on and nothing leaves the spool.
    QList<int> counts;
    for (const QString &n : Tee->Notices)
        counts << QRegularExpression(QStringLiteral("(\\d+)")).match(n).captured(1).toInt();
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << Tee->Notices.join('\n').toStdString();

    // Every record and every order update failed, yet each failure came once.
    EXPECT_EQ(Tee->Errors.count(QStringLiteral("Fehler in INSMessdaten")), 1)
        << Tee->Errors.join('\n').toStdString();
    EXPECT_LE(Tee->Errors.count(QStringLiteral("Fehler in UPDAuftrag")), 1)
        << Tee->Errors.join('\n').toStdString();

    // The operator still sees every channel: the strip lies over none of them.
    const QRect stripRect = globalRect(strip());
    for (int n = 1; n <= ChannelCount; ++n) {
        SCOPED_TRACE(n);
        for (const QWidget *w :
             {static_cast<QWidget *>(channelLabel(n)), static_cast<QWidget *>(channelEdit(n))}) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(stripRect.intersects(globalRect(w)))
                << "strip " << stripRect.x() << "," << stripRect.y() << " " << stripRect.width() << "x"
                << stripRect.height() << " over " << w->objectName().toStdString() << " at "
                << globalRect(w).x() << "," << globalRect(w).y();
        }
    }
    shotWithStrip(QStringLiteral("outage_spool_notice"));

    gfix({QStringLiteral("-online")});
    ASSERT_TRUE(WaitUntil([&] { return spooled() == 0; }, 20000)) << "spooled " << spooled();
    ASSERT_TRUE(WaitUntil([&] { return !noticeShown(); }, 3000)) << strip()->messageText().toStdString();
    EXPECT_TRUE(TFoMsg::PendingSystemInfo().isEmpty());
    shotWithStrip(QStringLiteral("outage_over"));

    // The run goes to its end; the database holds each of the stand's records exactly once.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return W->connection().StandOrderStatus == 7 && W->connection().StandRecordCount > 0 &&
                   CurrentOrder.ANZAHLDATENSAETZE == W->connection().StandRecordCount && spooled() == 0;
        },
        60000))
        << "status " << int(W->connection().StandOrderStatus) << " records "
        << W->connection().StandRecordCount;
    const int n = int(W->connection().StandRecordCount);
    EXPECT_EQ(Env.scalar(stored, key).toInt(), n);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT COUNT(DISTINCT SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), key)
            .toInt(),
        n);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT MIN(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), key).toInt(), 1);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT MAX(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), key).toInt(), n);
    EXPECT_EQ(Env.scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), key)
                  .toInt(),
              n);
    EXPECT_FALSE(noticeShown());
}
