#pragma once

// The daily log file. WriteLog only queues; the queue is written once a minute and at program end.
// Declared here so that every library can log; the helper that builds the log fills in the rest.

#include <QString>

void WriteLog(const QString &category, const QString &text);
void WriteLogText(const QString &text);
void FlushLog();
