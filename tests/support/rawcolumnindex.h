#pragma once

// The raw-data columns as the tests count and find them: from the caption list the grid and the exports
// take theirs from, never as numbers of their own. Header only; the tests that include it link the export
// library.

#include "rawcolumns.h"

#include <gtest/gtest.h>

inline int RawColumnCount()
{
    return int(RohdatenColumns().size());
}

// The place of the field's column, from 0; a field without a column fails the test.
inline int RawColumnOf(const char *field)
{
    const QVector<TRawColumn> &columns = RohdatenColumns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].FieldName == QLatin1String(field))
            return i;
    ADD_FAILURE() << "no raw-data column " << field;
    return 0;
}
