#pragma once

// Builders shared by the client window and its curve pages: the widgets carry the names the operators'
// documentation uses, so tests and the "Eingaben" step find them by name.

class QCheckBox;
class QLabel;
class QPushButton;
class QString;
class QWidget;

// A caption of our own text; rich text for the subscripts, never for outside text.
QLabel *makeCaption(QWidget *parent, const QString &text);
QCheckBox *makeCheckBox(QWidget *parent, const QString &name, const QString &text);
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QString &hint);
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text);
