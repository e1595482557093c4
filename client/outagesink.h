#pragma once

#include "msgsink.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

// Between the database layers and the strip: during an outage every record and every order update fails
// alike, and the same error again with each of them would keep the strip over the channels. The first
// one is shown; the repeats are only logged until the database takes records again.
class TOutageSink : public TMessageSink
{
public:
    explicit TOutageSink(TMessageSink *next) : m_next(next) {}
    TMessageSink *next() const { return m_next; }

    void showError(const QString &text, int positionType, bool noAutoHide) override;
    void showInfo(const QString &text, bool stayOnTop, int positionType) override;
    void showSystemInfo(const QString &text) override;
    void clearSystemInfo() override;
    // The outage is over once nothing waits and no database error came for a while.
    void endOutageIfQuiet(int quietMs);

private:
    TMessageSink *m_next;
    QSet<QString> m_outage;
    QElapsedTimer m_lastDatabaseError;
};
