/*
 * Defines GoogleTest PrintTo overloads for Qt types, placed in Qt's namespace so that
 * argument-dependent lookup finds them next to those types. Each writes to the stream GoogleTest
 * passes in. Invalid dates and times, and null variants, print as a marker in angle brackets
 * instead of a value.
 */
#pragma once

// Readable test values in GoogleTest's failure messages: texts as text rather than as a list of QChar
// bytes, variants, dates and times as the values they hold.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <ostream>

// QT_BEGIN_NAMESPACE opens Qt's namespace when Qt is built with one, which is where lookup
// searches for PrintTo on a Qt type.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *os << ", ";
        // Each element goes through the QString overload, so a list prints as {"a", "b"}.
        PrintTo(texts[i], os);
    }
    *os << '}';
}
inline void PrintTo(const QDate &date, std::ostream *os)
{
    *os << (date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string("<invalid date>"));
}
inline void PrintTo(const QTime &time, std::ostream *os)
{
    *os << (time.isValid() ? time.toString(Qt::ISODateWithMs).toStdString() : std::string("<invalid time>"));
}
inline void PrintTo(const QDateTime &dateTime, std::ostream *os)
{
    *os << (dateTime.isValid() ? dateTime.toString(Qt::ISODateWithMs).toStdString()
                               : std::string("<invalid date-time>"));
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    if (value.isNull()) {
        *os << "<null " << (value.metaType().isValid() ? value.metaType().name() : "") << '>';
        return;
    }
    *os << value.metaType().name() << '(';
    // The value goes through toString, so an int 5 prints as int("5").
    PrintTo(value.toString(), os);
    *os << ')';
}
QT_END_NAMESPACE
