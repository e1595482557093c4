// The evaluation main window on a run that the real client core recorded from the stand simulator: its
// controls by name, the pick list, the header, the values against the database's, the curve files the
// client wrote, a number that names no order, damaged curve and chart files, the bounds, the close box
// and the keys, and screenshots of the three tabs.

#include "evalrecordedworld.h"

// The window's controls are its own; tests and the operators' documentation reach each by its member's
// name, which must name exactly one control of its kind.
TEST_F(EvalWindowTest, EveryControlIsFoundByItsMemberName)
{
    // Each object name is paired with the Qt meta-object of the kind it must be. inherits()
    // accepts that class or any subclass, so a control only has to be at least that kind.
    const std::pair<const char *, const QMetaObject *> controls[] = {
        {"PanelLinks", &QFrame::staticMetaObject},
        {"BitBtn1", &QPushButton::staticMetaObject},
        {"LookupAuftrag", &QComboBox::staticMetaObject},
        {"dxDBEdit1", &QLineEdit::staticMetaObject},
        {"anz_Bauteilart", &QLineEdit::staticMetaObject},
        {"Bediener", &QLineEdit::staticMetaObject},
        {"Datum", &QLineEdit::staticMetaObject},
        {"Rest_pos", &QLineEdit::staticMetaObject},
        {"Rest_NEG", &QLineEdit::staticMetaObject},
        {"dxDBEdit2", &QLineEdit::staticMetaObject},
        {"ED_U_SOLL", &QLineEdit::staticMetaObject},
        {"ED_T_SOLL", &QLineEdit::staticMetaObject},
        {"Ed_I_MAX_pos", &QLineEdit::staticMetaObject},
        {"ED_I_MAX_NEG", &QLineEdit::staticMetaObject},
        {"ED_T_MAX", &QLineEdit::staticMetaObject},
        {"Kommentar", &QPlainTextEdit::staticMetaObject},
        {"Panel3", &QFrame::staticMetaObject},
        {"BtnRohdaten", &QPushButton::staticMetaObject},
        {"BtnRefresh", &QPushButton::staticMetaObject},
        {"Kanaele", &QListWidget::staticMetaObject},
        {"Button4", &QPushButton::staticMetaObject},
        {"Button3", &QPushButton::staticMetaObject},
        {"togglemode", &QCheckBox::staticMetaObject},
        {"Lab_ZARVAuswahl", &QLabel::staticMetaObject},
        {"ZARV_Kurven", &QListWidget::staticMetaObject},
        {"Lab_AuswahlTempkurven", &QLabel::staticMetaObject},
        {"Check_Tempkurve", &QListWidget::staticMetaObject},
        {"Tab_Control", &QTabWidget::staticMetaObject},
        {"TAB_ZARV", &QWidget::staticMetaObject},
        {"TAB_TK", &QWidget::staticMetaObject},
        {"TAB_VK", &QWidget::staticMetaObject},
        {"Chart_U", &ChartView::staticMetaObject},
        {"Chart_T", &ChartView::staticMetaObject},
        {"chart_I", &ChartView::staticMetaObject},
        {"PopupMenu1", &QMenu::staticMetaObject},
        {"TK_chart", &ChartView::staticMetaObject},
        {"VK_Chart", &ChartView::staticMetaObject},
        {"TK_Index", &QSpinBox::staticMetaObject},
        {"VK_Index", &QSpinBox::staticMetaObject},
        {"Check_VKLog", &QCheckBox::staticMetaObject}};
    for (const auto &[name, type] : controls) {
        // findChildren searches the whole tree by name across every QObject kind. A count other
        // than one means the name is missing or used twice. ASSERT stops at the first such name,
        // because found.first() is invalid on an empty list.
        const QList<QObject *> found = W->findChildren<QObject *>(QString::fromLatin1(name));
        ASSERT_EQ(found.size(), 1) << name;
        EXPECT_TRUE(found.first()->metaObject()->inherits(type))
            << name << " is a " << found.first()->metaObject()->className();
    }
    // The three stacked time charts must be the very objects the window keeps in StackedCharts, in
    // the order voltage, temperature, current, since other code reaches them by index 0 to 2.
    EXPECT_EQ(ui<ChartView>("Chart_U"), W->StackedCharts[0]);
    EXPECT_EQ(ui<ChartView>("Chart_T"), W->StackedCharts[1]);
    EXPECT_EQ(ui<ChartView>("chart_I"), W->StackedCharts[2]);
}

TEST_F(EvalWindowTest, ChosenRunShowsExactlyTheDatabaseValuesAndItsCurveFiles)
{
    // The window's state before any run is chosen: the title is the product info, both run buttons
    // are disabled and the number field is empty.
    EXPECT_EQ(W->windowTitle(), Produkinfo);
    EXPECT_FALSE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_FALSE(ui<QPushButton>("BtnRohdaten")->isEnabled());
    EXPECT_TRUE(ui<QLineEdit>("dxDBEdit1")->text().isEmpty());
    // The result of pick is not checked here; the assertions below fail if the run did not load.
    pick(RunNumber);

    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, World->RunKey);
    EXPECT_TRUE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_TRUE(ui<QPushButton>("BtnRohdaten")->isEnabled());
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit1")->text(), QStringLiteral("T-1"));
    EXPECT_EQ(ui<QLineEdit>("anz_Bauteilart")->text(), QStringLiteral("IGBT"));
    EXPECT_EQ(ui<QLineEdit>("Bediener")->text(), QStringLiteral("P.Alpha"));
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), QStringLiteral("Versuch beendet"));
    // Header values are shown as text with a decimal comma and their unit, so "20,0 V" is compared
    // as a string, not as a number.
    EXPECT_EQ(ui<QLineEdit>("ED_U_SOLL")->text(), QStringLiteral("20,0 V"));
    EXPECT_EQ(ui<QLineEdit>("Rest_pos")->text(), QStringLiteral("0,00 h"));
    EXPECT_FALSE(ui<QLineEdit>("dxDBEdit1")->isEnabled());
    // Choosing a run also sets the program variable AktAuftrag to its number.
    const TVarObject *aktAuftrag = FindVariable(QStringLiteral("AktAuftrag"));
    ASSERT_TRUE(aktAuftrag);
    EXPECT_EQ(aktAuftrag->Value.toString(), RunNumber);

    const TDbRun db = dbRun(World->RunKey);
    // More than 20 records make the point-by-point comparison cover a real series rather than a
    // few values.
    ASSERT_GT(db.ZeitStd.size(), 20);
    EXPECT_EQ(W->ValueCount, db.ZeitStd.size());
    expectSeries(W->Ser_U1, db.ZeitStd, db.U1);
    expectSeries(W->Ser_U2, db.ZeitStd, db.U2);
    expectSeries(W->Ser_Temp, db.ZeitStd, db.Temp);
    // Channel arrays are indexed by channel number, 1 to ChannelCount, so index 0 is never
    // compared.
    for (int i = 1; i <= ChannelCount; ++i)
        expectSeries(W->SeriesI[size_t(i)], db.ZeitStd, db.I[size_t(i)]);
    // record order: the hours never go back
    for (int k = 1; k < db.ZeitStd.size(); ++k)
        EXPECT_GE(db.ZeitStd[k], db.ZeitStd[k - 1]);
    // U1 is drawn as steps, holding each value until the next record.
    EXPECT_TRUE(W->Ser_U1->stairs());
    // channel 2 carries no device: its list item is disabled, but its series is shown
    EXPECT_FALSE(ui<QListWidget>("Kanaele")->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(ui<QListWidget>("Kanaele")->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(W->SeriesI[2]->isActive());

    // The curve files the client wrote for that number, found under the client's own safe name.
    for (int ch : {1, 3}) {
        // In the recorded run, channels 1 and 3 have a rising temperature file and a transfer file
        // but no falling one.
        EXPECT_GT(W->Ser_TRising[size_t(ch)]->count(), 0) << ch;
        EXPECT_EQ(W->Ser_TFalling[size_t(ch)]->count(), 0) << ch;
        EXPECT_GT(W->Ser_Vge[size_t(ch)]->count(), 0) << ch;
    }
    // The lookup uses the evaluation naming rule, while the client writes under the standard one.
    // Searching must not create a folder under the evaluation name.
    EXPECT_FALSE(QDir(Datapath + QLatin1Char('/') + MakeSafeNameEvaluation(RunNumber)).exists())
        << "looking for curve files made a folder";

    // The three tabs by their keys, from whatever has the focus.
    const QString folder = ScreenshotFolder();
    // F1, F2 and F3 switch to the ZARV, temperature and transfer tabs from whichever widget has
    // the focus. Each tab shows its own side lists. refresh() runs before each grab so the image
    // holds the current drawing.
    ui<QListWidget>("Kanaele")->setFocus();
    QTest::keyClick(ui<QListWidget>("Kanaele"), Qt::Key_F1);
    ui<ChartView>("chart_I")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_zarv.png")));
    QTest::keyClick(ui<QListWidget>("Kanaele"), Qt::Key_F2);
    EXPECT_EQ(ui<QTabWidget>("Tab_Control")->currentWidget(), ui<QWidget>("TAB_TK"));
    EXPECT_TRUE(ui<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_FALSE(W->ZARV_Kurven->isVisible());
    EXPECT_FALSE(ui<QPushButton>("BtnRohdaten")->isVisible());
    ui<ChartView>("TK_chart")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_tk.png")));
    QTest::keyClick(ui<QSpinBox>("TK_Index"), Qt::Key_F3);
    EXPECT_EQ(ui<QTabWidget>("Tab_Control")->currentWidget(), ui<QWidget>("TAB_VK"));
    EXPECT_FALSE(ui<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_TRUE(ui<QListWidget>("Kanaele")->isVisible());
    ui<ChartView>("VK_Chart")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_vk.png")));
    QTest::keyClick(ui<QCheckBox>("Check_VKLog"), Qt::Key_F1);
    EXPECT_TRUE(W->ZARV_Kurven->isVisible());
    EXPECT_FALSE(ui<QListWidget>("Check_Tempkurve")->isVisible());
}

TEST_F(EvalWindowTest, NullValuesAreGapsAndEveryStampIsItsDayCount)
{
    // NULLRUN has four records with NULL columns. A NULL value must become NaN, a gap in the
    // curve, and never a point at 0.
    pick(QStringLiteral("NULLRUN"));
    ASSERT_EQ(W->ValueCount, 4);
    EXPECT_TRUE(std::isnan(W->Ser_Temp->yValue(1)));
    EXPECT_DOUBLE_EQ(W->Ser_Temp->yValue(0), 30.5);
    EXPECT_TRUE(std::isnan(W->SeriesI[1]->yValue(2)));
    EXPECT_TRUE(std::isnan(W->SeriesI[2]->yValue(0))) << "a column never written is no point at 0";
    // 29.03.2026 02:30 lies in the hour that Central European clocks skip; every stamp is its own day count.
    const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29));
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(W->ValuesZeitpunkt()[size_t(k)], day + (k + 1 + 0.5) / 24.0, 1e-9) << k;
}

TEST_F(EvalWindowTest, SkippedHourStampIsReadInAZoneWithDaylightSaving)
{
    // The zone is switched to one with daylight saving for the read only. It is restored, or unset
    // if it was empty, before any assertion runs, so a failure cannot leave it changed. tzset()
    // makes the C library reread TZ both times.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    TRunValues v;
    DMZARV->ReadRunValues(World->NullKey, v);
    if (oldZone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
    ASSERT_EQ(v.Count, 4);
    // Zeitpunkt[1] is the second record at 02:30. It must keep its own day fraction even though
    // that hour does not exist in this zone.
    EXPECT_NEAR(v.Zeitpunkt[1], QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29)) + 2.5 / 24.0, 1e-9);
}

TEST_F(EvalWindowTest, ANumberThatNamesNoOrderClearsTheRunAndSaysSo)
{
    pick(RunNumber);
    ASSERT_GT(W->ValueCount, 0);
    // A number with no matching order reports "Versuch … nicht gefunden". It resets the order key
    // to 0 and empties the records, the time series and the curve series alike.
    typeNumber(QStringLiteral("GONE-9"));
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 10000));
    EXPECT_TRUE(World->Env.Sink.Errors.contains(QStringLiteral("Versuch GONE-9 nicht gefunden")))
        << World->Env.Sink.Errors.join('|').toStdString();
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    EXPECT_EQ(W->ValueCount, 0);
    EXPECT_EQ(W->Ser_U1->count(), 0);
    EXPECT_EQ(W->SeriesI[1]->count(), 0);
    EXPECT_EQ(W->Ser_TRising[1]->count(), 0);
    EXPECT_TRUE(ui<QLineEdit>("dxDBEdit1")->text().isEmpty());
    EXPECT_FALSE(ui<QPushButton>("BtnRohdaten")->isEnabled());

    // an empty text only disables the buttons and forgets the number
    pick(RunNumber);
    // An empty number is handled differently from an unknown one. It clears only the current
    // number and the buttons, and the charts keep the last run.
    typeNumber(QString());
    EXPECT_TRUE(CurrentOrderNumber.isEmpty());
    EXPECT_FALSE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_FALSE(ui<QPushButton>("BtnRohdaten")->isEnabled());
    EXPECT_GT(W->Ser_U1->count(), 0) << "the charts keep the run shown";

    // a run without records empties the time series, its curve files still load
    pick(QStringLiteral("EMPTY"));
    EXPECT_EQ(W->ValueCount, 0);
    EXPECT_EQ(W->Ser_Temp->count(), 0);
}

TEST_F(EvalWindowTest, ADamagedCurveFileFailsAlone)
{
    // The damaged file is written under the standard safe name, the one the client writes with, as
    // channel 1's falling file with index 001. Its second line has fields that are not numbers.
    const QString safe = MakeSafeNameStandard(RunNumber);
    const QString falling = Datapath + u'/' + safe + u'/' + safe + QStringLiteral("_Temp_falling_001.csv");
    {
        QFile f(falling);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1;35,0;600,0\r\n2;kaputt;x\r\n");
    }
    pick(RunNumber);
    // The file is removed right after the load, so it does not stay in the data folder for later
    // tests.
    QFile::remove(falling);
    // The damaged file is reported, but the records, the other curve files and the transfer curves
    // still load.
    EXPECT_TRUE(World->Env.Sink.Errors.join('|').contains(QStringLiteral("Kurvendatei fehlerhaft")))
        << World->Env.Sink.Errors.join('|').toStdString();
    EXPECT_GT(W->ValueCount, 20) << "the records still load";
    EXPECT_GT(W->Ser_TRising[1]->count(), 0) << "the rising file still shows";
    EXPECT_GT(W->Ser_Vge[1]->count(), 0);
}

TEST_F(EvalWindowTest, ChartFilesOfOtherSeriesAreRefusedAndReorderedOnesBindByTitle)
{
    // a reordered temperature chart file, as the chart editor writes it
    ui<ChartView>("TK_chart")->moveSeries(0, 5);
    ASSERT_TRUE(ui<ChartView>("TK_chart")->saveDefinition(ui<ChartView>("TK_chart")->definitionPath()));
    // a transfer chart file with fewer series
    {
        // This chart exists only in this block. It is named VK_Chart so its file looks like the
        // transfer chart's definition, but it holds 5 series instead of ChannelCount.
        ChartView other;
        other.setObjectName(QStringLiteral("VK_Chart"));
        for (int i = 0; i < 5; ++i)
            other.addSeries(ChartSeriesKind::HorizLine)
                ->setTitle(QStringLiteral("Vge(th)_%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(other.saveDefinition(ui<ChartView>("VK_Chart")->definitionPath()));
    }
    // A new window reads both definition files when it is created.
    W.reset();
    makeWindow();
    const QString tk = ui<ChartView>("TK_chart")->definitionPath(),
                  vk = ui<ChartView>("VK_Chart")->definitionPath();
    // The file with too few series is refused, and the reordered one is accepted. The series
    // pointers are then bound by title, not by position.
    EXPECT_EQ(ui<ChartView>("VK_Chart")->seriesCount(), ChannelCount);
    EXPECT_EQ(ui<ChartView>("TK_chart")->seriesCount(), 2 * ChannelCount);
    EXPECT_EQ(ui<ChartView>("TK_chart")->series(5)->title(), QStringLiteral("TFalling_01"))
        << "the file was loaded";
    for (int ch = 1; ch <= ChannelCount; ++ch) {
        EXPECT_EQ(W->Ser_TFalling[size_t(ch)]->title(),
                  QStringLiteral("TFalling_%1").arg(ch, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(W->Ser_TRising[size_t(ch)]->title(),
                  QStringLiteral("TRising_%1").arg(ch, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(W->Ser_Vge[size_t(ch)]->title(),
                  QStringLiteral("Vge(th)_%1").arg(ch, 2, 10, QLatin1Char('0')));
    }
    pick(RunNumber);
    EXPECT_GT(W->Ser_TRising[1]->count(), 0);
    // Both definition files are removed so later windows start from the built-in charts.
    QFile::remove(tk);
    QFile::remove(vk);
}

TEST_F(EvalWindowTest, BoundsAreRestoredAndTopZeroOpensMaximised)
{
    W.reset();
    // Bounds are stored as left,top,right,bottom. "40,50,1040,850" becomes a geometry at 40,50
    // that is 1000 wide and 800 high.
    IniWriteString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                   QStringLiteral("40,50,1040,850"));
    W = std::make_unique<TFOZARVAuswertung>();
    W->DataModuleReady();
    W->show();
    ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 5000));
    EXPECT_FALSE(W->isMaximized());
    EXPECT_EQ(W->geometry(), QRect(40, 50, 1000, 800));
    W.reset();
    IniWriteString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                   QStringLiteral("40,0,1040,850"));
    W = std::make_unique<TFOZARVAuswertung>();
    W->show();
    ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 5000));
    EXPECT_TRUE(W->windowState() & Qt::WindowMaximized);
}

TEST_F(EvalWindowTest, TheCloseBoxSavesTheBoundsAndKeepsTheConnection)
{
    pick(RunNumber);
    W->setGeometry(30, 40, 1100, 820);
    QTest::qWait(20);
    const QRect g = W->geometry();
    // typing into the comment changes nothing in the orders table
    QTest::keyClicks(ui<QPlainTextEdit>("Kommentar"), QStringLiteral("neu"));
    EXPECT_FALSE(DMZARV->Auftraege.editing());
    W->close();
    // The close box hides the window only. The program keeps running, the database stays connected
    // and the charts drop their series.
    EXPECT_FALSE(ProgramClosing);
    EXPECT_TRUE(DMZARV->ZARVDB.connected());
    EXPECT_EQ(ui<ChartView>("TK_chart")->seriesCount(), 0);
    EXPECT_EQ(ui<ChartView>("VK_Chart")->seriesCount(), 0);
    const QString bounds = IniReadString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                                         QStringLiteral("0,0,0,0"));
    // QRect::right() is left+width-1, hence the +1. A kept geometry of 30,40 at 1100×820 is stored
    // as "30,40,1130,860".
    EXPECT_EQ(
        bounds,
        QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.right() + 1).arg(g.bottom() + 1));
}

TEST_F(EvalWindowTest, TheEndKeyEndsTheProgramFromAnyControl)
{
    pick(RunNumber);
    ui<QPlainTextEdit>("Kommentar")->setFocus();
    // In a text editor, End would normally move the cursor. Here it ends the program: the window
    // is hidden, the database is disconnected and the orders table is closed.
    QTest::keyClick(ui<QPlainTextEdit>("Kommentar"), Qt::Key_End);
    EXPECT_TRUE(ProgramClosing);
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(DMZARV->ZARVDB.connected());
    EXPECT_FALSE(DMZARV->Auftraege.active());
}
