/*
 * Factory helpers for the forms: each creates a caption label, check box or push button owned by
 * the given parent, and sets the object name on the named ones. The hinted button overload builds
 * on the plain one and adds a tooltip.
 */
#include "formwidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

QLabel *makeCaption(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setText(text);
    return l;
}

QCheckBox *makeCheckBox(QWidget *parent, const QString &name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    QPushButton *b = makeButton(parent, name, text);
    b->setToolTip(hint);
    return b;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}
