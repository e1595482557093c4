#pragma once

// The evaluation window's controls as a test reaches them: by their object names, which are the names of
// the window's members ("BtnRefresh", "Kanaele", "TK_chart").

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

template <class T> T *EvalWidget(const QWidget &window, const char *name)
{
    T *w = window.findChild<T *>(QString::fromLatin1(name));
    if (!w) {
        ADD_FAILURE() << "no control " << name << " of that kind in " << window.objectName().toStdString();
        std::abort();
    }
    return w;
}
