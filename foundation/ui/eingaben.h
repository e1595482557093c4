#pragma once

// The "Eingaben" step: every numeric editor whose name begins with "ED_" (any letter case) takes its
// limits, value, decimals and unit from the settings section "Eingaben", keyed by its own name, and shows
// its limits as its hint. Missing keys are written back with the design values.

class QWidget;
class QString;
class TCurrencyEdit;
class QSpinBox;

bool TakesPartInEingaben(const QString &objectName);
void ApplyEingabenTo(TCurrencyEdit *edit);
void ApplyEingabenTo(QSpinBox *edit, double designValue);
// Runs the step for every editor below root, in creation order.
void ApplyEingaben(QWidget *root);
