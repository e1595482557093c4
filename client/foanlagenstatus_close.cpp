// The end of the program: "Ende" and the End key wait for a record in flight, stop the polling, and
// a second later close the database, let the TCP client end and close the window, which keeps its
// position in the settings.

#include "foanlagenstatus.h"

#include "curvecapture.h"
#include "dmzarv.h"
#include "errguard.h"
#include "foanlagenstatus_p.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCloseEvent>
#include <QElapsedTimer>

using namespace anlagenstatus;

void TFoAnlagenstatus::EndeBtnClick()
{
    m_conn->AwaitRecordInFlight();
    ProgramClosing = true;
    m_conn->ConnTimer().stop();
    if (!closetimer.isActive())
        closetimer.start();
}

void TFoAnlagenstatus::closetimerTimer()
{
    ProgramClosing = true;
    m_conn->ConnTimer().stop();
    closetimer.stop();
    if (DMZARV) {
        SwallowErrors("CloseAllDatasets", [] { DMZARV->CloseAllDatasets(); });
    }
    TTcpClient &socket = m_conn->fndsocket();
    socket.terminate();
    QElapsedTimer waited;
    waited.start();
    while (!socket.terminated() && waited.elapsed() < TerminateWaitMs)
        DelayMs(10);
    close();
}

void TFoAnlagenstatus::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFoAnlagenstatus::FormClose()
{
    if (m_closed)
        return;
    // A record the stand has handed out already is stored before the window goes.
    m_conn->AwaitRecordInFlight();
    if (m_closed)
        return;
    // Replies still waited for in a send further up the stack must not reach the displays or the charts
    // once they are being torn down: the socket's events are cut off first.
    m_closed = true;
    m_conn->fndsocket().disconnect(m_conn);
    m_conn->ConnTimer().stop();
    Fehlertimer.stop();
    m_spoolWatch.stop();
    IniWriteInteger(ClientWriteSection, QStringLiteral("left"), x());
    IniWriteInteger(ClientWriteSection, QStringLiteral("top"), y());
    IniClose();
    m_curves->FormClose();
}
