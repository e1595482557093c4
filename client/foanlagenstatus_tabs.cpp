// The window's tabs: which one shows at the start, what showing one does, and the curve hooks of the
// stand connection, which the curve capture on the two curve tabs answers.

#include "foanlagenstatus.h"

#include "curvecapture.h"

#include <QTabWidget>

void TFoAnlagenstatus::selectStartTab()
{
    const QString start = m_settings.TabBeimStart.left(2).toUpper();
    QWidget *page = Tab_Logging;
    if (start == QStringLiteral("ZA"))
        page = TAB_ZARV;
    else if (start == QStringLiteral("VK"))
        page = TAB_VK;
    else if (start == QStringLiteral("TK"))
        page = TAB_TK;
    Tab_Control->setCurrentWidget(page);
    tabShown(Tab_Control->currentIndex()); // the first page raises no change when it is already current
}

void TFoAnlagenstatus::tabShown(int index)
{
    QWidget *page = Tab_Control->widget(index);
    if (!page)
        return;
    if (page == TAB_ZARV)
        m_curves->TAB_ZARVShow(page);
    else if (page == TAB_TK)
        m_curves->TAB_TKShow();
    else if (page == TAB_VK)
        m_curves->TAB_VKShow();
    else
        m_curves->Tab_LoggingShow(page);
}

void TFoAnlagenstatus::DrawTempSeries(int kind)
{
    m_curves->DrawTempSeries(kind);
}

void TFoAnlagenstatus::DrawTransferSeries()
{
    m_curves->DrawTransferSeries();
}

void TFoAnlagenstatus::RefreshTempChart()
{
    m_curves->RefreshTempChart();
}

void TFoAnlagenstatus::RefreshTransferChart()
{
    m_curves->RefreshTransferChart();
}

int TFoAnlagenstatus::TempCurveIndex()
{
    return m_curves->TempCurveIndex();
}

int TFoAnlagenstatus::TransferCurveIndex()
{
    return m_curves->TransferCurveIndex();
}

bool TFoAnlagenstatus::CompleteTempCurveChecks()
{
    return m_curves->CompleteTempCurveChecks();
}
