// The client window driven as an operator drives it, offscreen: the drop-down used by mouse and by keys
// several times, registration, start and End; texts that fit (error panel, start button, channel captions);
// an editor value out of range; the window's place on its screen; the transfer steps' default; and a
// database error repeated by every record shown once.

#include "currencyedit.h"
#include "curvecapture.h"
#include "operatorwindow.h"
#include "runrules.h"
#include "xrlib_str.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

namespace {

class OperatorTest : public OperatorWindowTest
{
protected:
    void SetUp() override { startWindow(); }
};

// Does the label show its whole plain text (wrapped at its width) inside its own rectangle?
bool labelFits(const QLabel *label, const QString &text, int wrap = Qt::TextWordWrap)
{
    const QRect room = label->contentsRect();
    const QRect need = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, room.width(), 10000), wrap | Qt::AlignCenter, text);
    return need.width() <= room.width() && need.height() <= room.height();
}

// The program's own order of a start: the window first, then the data module, which reads the orders,
// then the first activation. The orders present at the start are in the database before it.
class StartOrderListTest : public OperatorWindowTest
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(Sim.start()) << Sim.errorText().toStdString();
        Env.CreateModule = false;
        ASSERT_TRUE(Env.start("[ZARVClient]\r\nStatusFrequenz=100\r\nTimeout=2000\r\n"))
            << Env.Error.toStdString();
        for (const char *number : {"START-1", "START-2"}) {
            TTestOrder o;
            o.Number = QString::fromLatin1(number);
            Keys << Env.insertOrder(o);
        }
        W = std::make_unique<TFoAnlagenstatus>();
        W->show();
        // Before the event loop runs, as in the program: the activation is queued behind the show.
        Env.Module = std::make_unique<TDMzARv>();
        Env.Module->DataModuleCreate();
        DMZARV = Env.Module.get();
    }
    void activate()
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        W->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 3000));
    }
    QStringList listed() const
    {
        QStringList items;
        for (int i = 0; i < orderBox()->count(); ++i)
            items << orderBox()->itemText(i);
        return items;
    }
};

} // namespace

TEST_F(StartOrderListTest, TheFirstActivationListsTheRowsTheStartReadAndEveryLaterFillReadsAgain)
{
    // Released by another program after the start read the orders: the first list does not read again,
    // so it shows what the start read.
    TTestOrder late;
    late.Number = QStringLiteral("LATE-1");
    ASSERT_GT(Env.insertOrder(late), 0);
    activate();
    EXPECT_EQ(listed(), QStringList({QStringLiteral("START-1"), QStringLiteral("START-2")}));

    // A double click into the control reads the orders again.
    QTest::mouseDClick(orderBox()->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return listed().contains(late.Number); }, 3000))
        << listed().join(' ').toStdString();
    EXPECT_EQ(listed(),
              QStringList({QStringLiteral("LATE-1"), QStringLiteral("START-1"), QStringLiteral("START-2")}));
}

TEST_F(StartOrderListTest, RowsChangedAfterTheStartReadThemAreReadAgainAtTheFirstActivation)
{
    // A row of the start's read changed in the dataset (as the order editor of this program would):
    // the first list reads the orders again and so also shows one released meanwhile.
    TDataset &orders = Env.Module->Auftraege;
    ASSERT_TRUE(orders.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("START-2")));
    orders.edit();
    orders.fieldByName(QStringLiteral("KOMMENTAR"))->setValue(QStringLiteral("geprüft"));
    ASSERT_TRUE(orders.post());
    TTestOrder late;
    late.Number = QStringLiteral("LATE-1");
    ASSERT_GT(Env.insertOrder(late), 0);
    activate();
    EXPECT_EQ(listed(),
              QStringList({QStringLiteral("LATE-1"), QStringLiteral("START-1"), QStringLiteral("START-2")}));
}

TEST_F(OperatorTest, TheOrdersReadBeforeTheWindowExistedAreReadAgainAtItsFirstActivation)
{
    // The data module here read the orders before any was inserted; the window was made afterwards.
    for (const char *number : {"DEMO-001", "DEMO-002", "ABCDEFGHIJ0123456789"})
        EXPECT_GE(orderBox()->findText(QString::fromLatin1(number)), 0) << number;
}

TEST_F(OperatorTest, PicksOrdersFromTheDropDownAgainAndAgainThenRunsAndEndsWithTheEndKey)
{
    operatorRun(QStringLiteral("operator"));
}

TEST_F(OperatorTest, ErrorPanelShowsEveryRefusalWholeWithATwentyCharacterOrderNumber)
{
    const QString n = QStringLiteral("ABCDEFGHIJ0123456789");
    const QString texts[] = {
        QStringLiteral("Auftrag ") + n + QStringLiteral(" kann nicht gestartet werden "),
        QStringLiteral("Versuch ") + n + QStringLiteral(" kann nicht gestartet werden "),
        QStringLiteral("Auftrag ") + n + QStringLiteral(" noch in Bearbeitung"),
        QStringLiteral("Auftrag ") + n + QStringLiteral(": Bauteiltyp 99 unbekannt, Anmeldung nicht möglich"),
        QStringLiteral("Auftrag nicht gefunden"),
        TCurveCapture::DeviceTypeRefusalText(99),
    };
    int k = 0;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        W->ShowErrorPanel(text);
        QCoreApplication::processEvents();
        EXPECT_TRUE(find<QFrame>("Fehlerpanel")->isVisible());
        EXPECT_TRUE(labelFits(find<QLabel>("FehlerpanelText"), text))
            << "room " << find<QLabel>("FehlerpanelText")->contentsRect().width() << "x"
            << find<QLabel>("FehlerpanelText")->contentsRect().height();
        EXPECT_TRUE(W->rect().contains(find<QFrame>("Fehlerpanel")->geometry()))
            << "the panel lies inside the window";
        shot(QStringLiteral("operator_errorpanel_%1").arg(++k));
        W->FehlertimerTimer();
    }
    // A refusal reached by typing and a click: an order number that does not exist.
    QTest::mouseClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::LeftButton);
    find<QComboBox>("LookupAuftrag")->lineEdit()->selectAll();
    QTest::keyClicks(find<QComboBox>("LookupAuftrag")->lineEdit(), QStringLiteral("GIBTESNICHT-01234567"));
    ASSERT_TRUE(find<QPushButton>("Laden_Btn")->isEnabled());
    QTest::mouseClick(find<QPushButton>("Laden_Btn"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return find<QFrame>("Fehlerpanel")->isVisible(); }, 3000));
    const QString shown = find<QLabel>("FehlerpanelText")->property("plainText").toString();
    EXPECT_EQ(shown, QStringLiteral("Auftrag nicht gefunden"));
    EXPECT_TRUE(labelFits(find<QLabel>("FehlerpanelText"), shown)) << shown.toStdString();
    shot(QStringLiteral("operator_errorpanel_pick"));
}

TEST_F(OperatorTest, CaptionsFitTheirControls)
{
    // Device names of the column's full length.
    TTestOrder o;
    o.Number = QStringLiteral("LONG-NAMES");
    o.Devices.clear();
    for (int i = 1; i <= ChannelCount; ++i)
        o.Devices << (i % 2 ? QStringLiteral("IGBT-Modul-%1-WWWWWW").arg(i, 2, 10, QLatin1Char('0'))
                            : QStringLiteral("WWWWWWWWWWWWWWWWWW%1").arg(i, 2, 10, QLatin1Char('0')));
    Env.insertOrder(o);
    QTest::mouseClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::LeftButton);
    pickByMouse(o.Number);
    expectShown(o.Number);
    QCoreApplication::processEvents();
    for (int i = 1; i <= ChannelCount; ++i) {
        QLabel *label = channelLabel(i);
        // The order record keeps as much of the name as the caption shows.
        EXPECT_EQ(label->text(), QString::number(i) + QStringLiteral(" [") +
                                     TrimText(CurrentOrder.BT[size_t(i)]) + QLatin1Char(']'));
        EXPECT_GE(CurrentOrder.BT[size_t(i)].size(), 10);
        EXPECT_TRUE(labelFits(label, label->text(), Qt::TextWrapAnywhere)) << label->text().toStdString();
    }
    shot(QStringLiteral("operator_channel_captions"));

    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_F2);
    ASSERT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_TK);
    QCoreApplication::processEvents();
    for (QPushButton *b : {find<QPushButton>("Start_TK")}) {
        const int need = QFontMetrics(b->font()).horizontalAdvance(b->text());
        EXPECT_GT(b->width(), need) << b->text().toStdString() << " is cut";
    }
    shot(QStringLiteral("operator_tk_tab"));
    QTest::keyClick(W.get(), Qt::Key_F3);
    QCoreApplication::processEvents();
    EXPECT_GT(find<QPushButton>("Start_VK")->width(),
              QFontMetrics(find<QPushButton>("Start_VK")->font())
                  .horizontalAdvance(find<QPushButton>("Start_VK")->text()));
    shot(QStringLiteral("operator_vk_tab"));
}

TEST_F(OperatorTest, AnEditorValueOutOfRangeIsRevertedAndTheStripSaysSo)
{
    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_F2);
    TCurrencyEdit *start = find<TCurrencyEdit>("ED_TKStart");
    const struct
    {
        const char *typed;
        Qt::Key leaveBy;
        double expected;
        bool message;
    } cases[] = {
        {"500", Qt::Key_Tab, 120, true},
        {"5", Qt::Key_Return, 120, true},
        {"150", Qt::Key_Tab, 150, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        Env.Sink.Infos.clear();
        QTest::mouseClick(start, Qt::LeftButton);
        start->selectAll();
        QTest::keyClicks(start, QString::fromLatin1(c.typed));
        QTest::keyClick(start, c.leaveBy);
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(start->value(), c.expected);
        if (c.message) {
            ASSERT_EQ(Env.Sink.Infos.size(), 1);
            EXPECT_EQ(Env.Sink.Infos[0],
                      QStringLiteral("Wert ") + QString::fromLatin1(c.typed) +
                          QStringLiteral(" außerhalb des Bereichs 10 °C - 200 °C, der vorige "
                                         "Wert bleibt"));
            EXPECT_EQ(start->text(), start->textFromValue(c.expected) + start->unit());
        } else {
            EXPECT_TRUE(Env.Sink.Infos.isEmpty());
        }
    }
}

TEST_F(OperatorTest, TransferStepsStartAtOneAndARepeatedDatabaseErrorShowsOnce)
{
    EXPECT_EQ(find<QSpinBox>("ED_VkSchritte")->value(), 1);
    Env.Sink.Errors.clear();
    for (int i = 0; i < 5; ++i) {
        ShowError(QStringLiteral("Fehler in UPDAuftrag"));
        ShowError(QStringLiteral("Fehler in INSMessdaten"));
    }
    ShowError(QStringLiteral("Versuchsliste kann nicht gelesen werden: x"));
    EXPECT_EQ(Env.Sink.Errors,
              (QStringList{QStringLiteral("Fehler in UPDAuftrag"), QStringLiteral("Fehler in INSMessdaten"),
                           QStringLiteral("Versuchsliste kann nicht gelesen werden: x")}));
    EXPECT_TRUE(TFoAnlagenstatus::SpoolNoticeText(12).contains(QStringLiteral("12 Messdatensätze")));
}

TEST_F(OperatorTest, TheWindowLiesOnItsScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    // The defaults (left 1, top 435) put the lower part of the 768-pixel window off most screens.
    const QPoint expected = FitOntoScreen(QRect(QPoint(1, 435), W->frameGeometry().size()), area);
    EXPECT_EQ(W->pos(), expected) << "screen " << area.width() << "x" << area.height();
    if (W->frameGeometry().height() <= area.height()) {
        EXPECT_LE(W->frameGeometry().bottom(), area.bottom());
    }
}

// Where a stored position puts the window: as it is when it fits, else onto the screen.
TEST(WindowPlacement, StoredPositionsAreMovedOntoTheScreenOnlyWhenTheyDoNotFit)
{
    const struct
    {
        QRect window;
        QRect screen;
        QPoint expected;
    } cases[] = {
        {{1, 435, 1120, 768}, {0, 0, 1920, 1080}, {1, 312}},
        {{1, 435, 1120, 768}, {0, 0, 1280, 1000}, {1, 232}},
        {{100, 50, 1120, 768}, {0, 0, 1920, 1080}, {100, 50}},
        {{1500, 100, 1120, 768}, {0, 0, 1920, 1080}, {800, 100}},
        {{-300, -20, 1120, 768}, {0, 0, 1920, 1080}, {0, 0}},
        {{1, 435, 1120, 768}, {0, 0, 800, 600}, {0, 0}},
        {{2000, 435, 1120, 768}, {1920, 0, 1280, 1024}, {2000, 256}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitOntoScreen(c.window, c.screen), c.expected)
            << c.window.x() << "," << c.window.y() << " on " << c.screen.width() << "x" << c.screen.height();
}
