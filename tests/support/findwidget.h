#pragma once

// Finds a window's widget the way the tests reach it: by its object name, which is the name of the
// window's member (and the name the operators' documentation uses). The windows keep their widgets
// private; a test asks for one by name and type and then drives it with key and mouse events.
//
// A name that is missing, names a widget of another type or names two widgets is a fault of the window
// or the test; it ends the test with a message instead of a null pointer. The helper throws, which
// GoogleTest reports as a failure of the test body and still runs TearDown, so call it from a test body
// or fixture, not from inside an event handler such as a dialog answer (use findChild and a check there).
// Header only; needs Qt Core.

#include <QList>
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace zarvtest {

class TMissingWidget : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one child of root named name that is a T, searched through all descendants.
template <typename T> T *FindWidget(const QObject *root, const QString &name)
{
    const std::string wanted = std::string(T::staticMetaObject.className()) + " named \"" +
                               name.toStdString() + "\" under \"" +
                               (root ? root->objectName().toStdString() : std::string("(no window)")) + "\"";
    if (!root)
        throw TMissingWidget("no " + wanted);
    const QList<T *> found = root->template findChildren<T *>(name);
    if (found.size() == 1)
        return found.first();
    if (found.size() > 1)
        throw TMissingWidget("more than one " + wanted);
    if (const QObject *other = root->template findChild<QObject *>(name))
        throw TMissingWidget("no " + wanted + ", a " + other->metaObject()->className() + " has that name");
    throw TMissingWidget("no " + wanted);
}

} // namespace zarvtest
