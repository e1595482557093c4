// The pending order-update file beside the spool is written only when an order update did not reach the
// database. A whole run recorded from the stand simulator with the database up must never make it: the
// data folder is watched with inotify during the run, so a file written and removed again between two
// looks is seen as well. (The opposite road, an update refused and its file left to the next client, is
// proven in test_recording.)

#include "standruntest.h"

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Every name created in or moved into a folder while it lives, read from the kernel's queue of events.
class TFolderWatch
{
public:
    explicit TFolderWatch(const QString &folder)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                        IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~TFolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFolderWatch(const TFolderWatch &) = delete;
    TFolderWatch &operator=(const TFolderWatch &) = delete;

    bool valid() const { return m_fd >= 0 && m_watch >= 0; }
    // The names seen so far, each once, in the order they first came.
    const QStringList &names()
    {
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if (e->len > 0) {
                    const QString name = QFile::decodeName(e->name);
                    if (!m_names.contains(name))
                        m_names << name;
                }
                if (e->mask & IN_Q_OVERFLOW)
                    m_overflow = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return m_names;
    }
    bool overflowed() const { return m_overflow; }

private:
    int m_fd = -1;
    int m_watch = -1;
    QStringList m_names;
    bool m_overflow = false;
};

class OrderUpdateFile : public TStandRunTest<>
{
protected:
    OrderUpdateFile()
    {
        Order.Number = QStringLiteral("V3001");
        Order.Devices = {QStringLiteral("A1")};
    }
};

INSTANTIATE_TEST_SUITE_P(Db, OrderUpdateFile, testing::Values(TDbKind::Embedded), DbKindName);

} // namespace

TEST_P(OrderUpdateFile, WholeRunWithTheDatabaseUpWritesNoOrderUpdateFile)
{
    const QString updateFile = m_recorder->orderUpdateFileName();
    const QString folder = QFileInfo(updateFile).absolutePath();
    const QString updateName = QFileInfo(updateFile).fileName();
    ASSERT_FALSE(QFile::exists(updateFile));
    TFolderWatch watch(folder);
    ASSERT_TRUE(watch.valid()) << "inotify on " << folder.toStdString() << ": " << errno;
    {
        // The watch sees a file made in the folder (else its silence below would prove nothing).
        QFile probe(folder + QStringLiteral("/probe.txt"));
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        probe.close();
        ASSERT_TRUE(probe.remove());
        ASSERT_TRUE(watch.names().contains(QStringLiteral("probe.txt")));
    }

    ASSERT_TRUE(startStand());
    registerOrder();
    const TVersuchskopf order = CurrentOrder;
    startRun();

    // After every record that arrives: no file there, and none made since the last look.
    int seenRecords = 0;
    QStringList madeDuringRun;
    const bool ended = WaitUntil(
        [&] {
            if (CurrentOrder.ANZAHLDATENSAETZE != seenRecords) {
                seenRecords = CurrentOrder.ANZAHLDATENSAETZE;
                if (QFile::exists(updateFile))
                    madeDuringRun << QStringLiteral("%1 after record %2").arg(updateName).arg(seenRecords);
            }
            return runIsOver();
        },
        60000);
    ASSERT_TRUE(ended) << CurrentOrder.ANZAHLDATENSAETZE << " of " << m_conn->StandRecordCount;
    m_recorder->Idle();

    const int n = int(m_conn->StandRecordCount);
    EXPECT_GT(n, 20);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {order.AUFTRAGKEY})
            .toInt(),
        n);
    EXPECT_EQ(scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"),
                     {order.AUFTRAGKEY})
                  .toInt(),
              n);
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join('\n').toStdString();

    EXPECT_TRUE(madeDuringRun.isEmpty()) << madeDuringRun.join('\n').toStdString();
    EXPECT_FALSE(watch.overflowed());
    const QStringList made = watch.names().filter(updateName);
    EXPECT_TRUE(made.isEmpty()) << "made in the data folder: "
                                << made.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(m_recorder->orderUpdatePending());
    EXPECT_FALSE(QFile::exists(updateFile));
}
