// The guard through which swallowed errors go: what it writes into the log, how often, and that nothing
// leaves it.

#include "errguard.h"
#include "logtestutil.h"

#include <stdexcept>

namespace {

class ErrGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetSwallowedErrors(); }
    void TearDown() override { ResetSwallowedErrors(); }

    QStringList queued() const
    {
        QStringList out;
        if (LogFile)
            for (const TLogItem &item : LogFile->QueuedItems())
                out << item.Category + QLatin1Char('|') + item.Text;
        return out;
    }
};

} // namespace

TEST_F(ErrGuardTest, EachDistinctTextIsLoggedOnceUnderErrInfo)
{
    TLogScene scene;
    auto failing = [](const char *text) { return [text] { throw std::runtime_error(text); }; };
    // A, B, A: the log itself only drops a text equal to the last queued one, so the third A shows that
    // the guard remembers what it reported.
    EXPECT_FALSE(SwallowErrors("Tick", failing("Verbindung weg")));
    EXPECT_FALSE(SwallowErrors("Tick", failing("Datei gesperrt")));
    EXPECT_FALSE(SwallowErrors("Tick", failing("Verbindung weg")));
    // Another place with the same text is another text.
    EXPECT_FALSE(SwallowErrors("Empfang", failing("Verbindung weg")));
    EXPECT_FALSE(SwallowErrors("Empfang", [] { throw 42; }));
    EXPECT_TRUE(SwallowErrors("Tick", [] {}));
    EXPECT_EQ(queued(), (QStringList{QStringLiteral("ErrInfo   |Tick: Verbindung weg"),
                                     QStringLiteral("ErrInfo   |Tick: Datei gesperrt"),
                                     QStringLiteral("ErrInfo   |Empfang: Verbindung weg"),
                                     QStringLiteral("ErrInfo   |Empfang: Unbekannter Fehler")}));

    FlushLog();
    const QStringList lines = TLogScene::lines(scene.logPath(QStringLiteral("240305")));
    EXPECT_EQ(lines.filter(QStringLiteral(";ErrInfo   ;Tick: Verbindung weg")).size(), 1);
}

TEST_F(ErrGuardTest, TheRememberedTextsAreBounded)
{
    TLogScene scene;
    auto fail = [](int i) { return [i] { throw std::runtime_error("Fehler " + std::to_string(i)); }; };
    SwallowErrors("X", fail(0));
    for (int i = 1; i < SwallowedTextLimit; ++i)
        SwallowErrors("X", fail(i));
    SwallowErrors("X", fail(0)); // still remembered: not logged again
    EXPECT_EQ(queued().size(), SwallowedTextLimit);
    SwallowErrors("X", fail(SwallowedTextLimit)); // one more pushes the oldest out
    SwallowErrors("X", fail(0));
    EXPECT_EQ(queued().size(), SwallowedTextLimit + 2);
    EXPECT_EQ(queued().last(), QStringLiteral("ErrInfo   |X: Fehler 0"));

    const std::string longText(5000, 'x');
    SwallowErrors("Y", [&] { throw std::runtime_error(longText); });
    EXPECT_EQ(queued().last().size(), QStringLiteral("ErrInfo   |").size() + SwallowedTextChars);
}

TEST_F(ErrGuardTest, NothingLeavesTheGuardEvenWithoutALog)
{
    TLogScene scene;
    COM_Logging = false;
    EXPECT_NO_THROW(EXPECT_FALSE(SwallowErrors("Z", [] { throw std::logic_error("aus"); })));
    EXPECT_EQ(LogFile, nullptr);
    // Nothing was remembered while there was no log: once logging is on, the same error is reported.
    COM_Logging = true;
    SwallowErrors("Z", [] { throw std::logic_error("aus"); });
    EXPECT_EQ(queued(), QStringList{QStringLiteral("ErrInfo   |Z: aus")});
    // The log's own catches report on the error channel, never into the log.
    try {
        throw std::runtime_error("Platte voll");
    } catch (...) {
        NoteSwallowedError("Logdatei schreiben", TErrTarget::StdErr);
    }
    EXPECT_TRUE(queued().filter(QStringLiteral("Platte voll")).isEmpty());
}
