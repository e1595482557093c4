#pragma once

// Shared by the parts of the dataset layer, not by its users.

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace datasetdetail {

// The placeholder names of a statement as written (":NAME"), outside quoted texts.
QStringList placeholders(const QString &sql);
// A value as the statement trace shows it.
QString traceValue(const QVariant &v);
// The server's message of a QtSql error.
QString errorText(const QSqlError &e);

} // namespace datasetdetail
