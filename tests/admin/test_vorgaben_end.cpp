// A request to end the administration program (SIGTERM: a logout, a shutdown) while the order editor is
// open over the strip with an edit begun: the program ends at once, without a question; a new order not
// saved yet is dropped, a valid edit of an existing order is saved and an invalid one dropped.

#include "vorgabentestutil.h"

#include "application.h"
#include "fomain.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <csignal>

namespace {

class VorgabenEnd : public VorgabenTest
{
protected:
    QString orders() const override
    {
        return QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG) VALUES ('V12', "
            "'Angelegt', 100, 100);\n");
    }
};

TEST_F(VorgabenEnd, SigtermEndsTheProgramAtOnceWhateverTheEditorHoldsOpen)
{
    struct Case
    {
        const char *What;
        bool Insert;        // "Neuer Datensatz" first
        const char *Number; // typed into the number, when given
        const char *Name;   // typed into the description, when given
        const char *Stored; // BEZEICHNUNG of V12 afterwards
    };
    const Case cases[] = {
        {"a new order without its number", true, nullptr, nullptr, "<null>"},
        {"a new order with a number", true, "V13", "neu", "<null>"},
        {"a valid edit of an existing order", false, nullptr, "gespeichert", "gespeichert"},
        {"an edit of an existing order without its number", false, "***", "verworfen", "gespeichert"},
    };
    Editor->hide();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TFoMain strip;
        strip.setOrderEditor(Editor.get());
        NoteWindowsBeforeProgram();
        strip.show();
        SetTerminationWindow(&strip);
        InstallTerminationHandler();
        QElapsedTimer sinceSignal;
        bool editorShown = false;
        QTimer::singleShot(0, &strip, [&] {
            // The operator opens the editor and begins the edit; then the program is told to end.
            QTimer::singleShot(300, Editor.get(), [&] {
                editorShown = Editor->isVisible();
                if (c.Insert)
                    click(nbInsert);
                if (c.Number)
                    type(edit(QStringLiteral("EdMessnr")), QString::fromLatin1(c.Number));
                if (c.Name)
                    type(edit(QStringLiteral("dxDBEdit1")), QString::fromLatin1(c.Name));
                sinceSignal.start();
                ::raise(SIGTERM);
            });
            QTest::mouseClick(AdminWidget<QToolButton>(&strip, QStringLiteral("TBVorgaben")), Qt::LeftButton);
        });
        // A bound on the test only: the signal must end the loop long before.
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
        EXPECT_EQ(qApp->exec(), 0);
        EXPECT_TRUE(editorShown);
        EXPECT_LT(sinceSignal.elapsed(), 2000);
        EXPECT_FALSE(Editor->isVisible());
        EXPECT_FALSE(strip.isVisible());
        EXPECT_TRUE(ProgramClosing);
        ProgramClosing = false;
        SetTerminationWindow(nullptr);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE")), QStringLiteral("1"));
        EXPECT_EQ(stored(QStringLiteral("V12"), QStringLiteral("BEZEICHNUNG")),
                  QString::fromLatin1(c.Stored));
        // The strip's end closed the module's datasets: open again for the next case.
        Module->Auftraege.open();
        go(QStringLiteral("V12"));
    }
}

} // namespace
