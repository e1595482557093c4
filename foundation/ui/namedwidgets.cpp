#include "namedwidgets.h"

#include "subscriptcaption.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

QLabel *makeCaption(QWidget *parent, const QString &text)
{
    // A rich-text caption is a text document of its own, laid out when the window is: with some dozens
    // of captions, that is milliseconds of every start. Plain captions and those with one subscript do
    // without; any other markup keeps a rich-text label.
    QString base, sub, rest;
    if (TSubscriptCaption::split(text, &base, &sub, &rest))
        return new TSubscriptCaption(base, sub, rest, parent);
    auto *l = new QLabel(parent);
    const bool markup = text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('&'));
    l->setTextFormat(markup ? Qt::RichText : Qt::PlainText);
    l->setText(text);
    return l;
}

void addCaptioned(QGridLayout *grid, int column, const QString &caption, QWidget *widget)
{
    grid->addWidget(makeCaption(widget->parentWidget(), caption), 0, column);
    grid->addWidget(widget, 1, column);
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

QSpinBox *makeIndexSpin(QWidget *parent, const QString &name, int fixedWidth)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(1, 999);
    s->setValue(1);
    s->setKeyboardTracking(false);
    if (fixedWidth > 0)
        s->setFixedWidth(fixedWidth);
    return s;
}
