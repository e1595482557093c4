#pragma once

// Builders shared by the programs' windows: the widgets carry the names the operators' documentation
// uses, so tests and the "Eingaben" step find them by name.

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QString;
class QWidget;

// A caption of our own text; rich text for the subscripts, never for outside text.
QLabel *makeCaption(QWidget *parent, const QString &text);
// The caption in row 0 and the widget under it in row 1 of the grid's column.
void addCaptioned(QGridLayout *grid, int column, const QString &caption, QWidget *widget);
QCheckBox *makeCheckBox(QWidget *parent, const QString &name, const QString &text);
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QString &hint);
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text);
// The index of a run's curve files, "Datei-Index" 1 to 999. It takes a value once typing ends, so that
// typing "12" does not jump to index 1 on the way. A fixedWidth of 0 leaves the width to the layout.
QSpinBox *makeIndexSpin(QWidget *parent, const QString &name, int fixedWidth = 0);
