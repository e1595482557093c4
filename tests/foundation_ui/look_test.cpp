// The programs' shared look: the texts of disabled fields (a run's header in the evaluation program) can be
// read against their field, while a disabled button still looks out of use.

#include "programstart.h"
#include "screenshot.h"
#include "testapp.h"

#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

double luminance(QRgb c)
{
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of the widget's picture has against the picture's commonest colour
// (its background): what the eye gets from its text.
double textContrast(QWidget *w)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(it.key(), background));
    return best;
}

} // namespace

TEST(ProgramLook, DisabledFieldTextsCanBeReadAndDisabledButtonsStillLookOutOfUse)
{
    TestApp();
    ApplyProgramLook();
    QWidget form;
    auto *layout = new QFormLayout(&form);
    auto *edit = new QLineEdit(QStringLiteral("T-4711"));
    auto *label = new QLabel(QStringLiteral("Versuch beendet"));
    auto *button = new QPushButton(QStringLiteral("Rohdaten"));
    auto *enabledButton = new QPushButton(QStringLiteral("Rohdaten"));
    layout->addRow(QStringLiteral("Bauteil"), edit);
    layout->addRow(QStringLiteral("Status"), label);
    layout->addRow(button);
    layout->addRow(enabledButton);
    for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(label),
                       static_cast<QWidget *>(button)})
        w->setEnabled(false);
    form.resize(320, 160);
    form.show();
    SaveScreenshot(&form, QStringLiteral("look-disabled-fields"));

    // The ratio readable text needs (WCAG's 4.5:1); Qt's own disabled grey gives about 1.6.
    EXPECT_GE(textContrast(edit), 4.5);
    EXPECT_GE(textContrast(label), 4.5);
    // A disabled button is fainter than an enabled one.
    EXPECT_LT(textContrast(button), textContrast(enabledButton));
}
