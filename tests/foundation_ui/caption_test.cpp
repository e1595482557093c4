// Captions: one with a subscript does without a text document of its own, yet looks, measures and reads
// exactly as the rich-text label it replaces, enabled and disabled, in the programs' look and font.

#include "namedwidgets.h"
#include "programstart.h"
#include "subscriptcaption.h"
#include "testapp.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage picture(QWidget &w, const QSize &size)
{
    w.resize(size);
    w.ensurePolished();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(Caption, ASubscriptCaptionLooksAndMeasuresAsTheRichTextLabel)
{
    TestApp();
    ApplyProgramLook();
    struct TCase
    {
        const char *Markup;
        const char *Text; // what a search by text finds
        int PixelSize;
        bool Enabled;
    };
    const TCase cases[] = {
        {"T<sub>soll</sub>", "Tsoll", 13, true},
        {"I<sub>max</sub> pos", "Imax pos", 13, true},
        {"U<sub>Gate</sub> Off", "UGate Off", 13, false},
        {"I<sub>Mess</sub>", "IMess", 16, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Markup);
        const QString markup = QString::fromUtf8(c.Markup);
        QFont font = QApplication::font();
        font.setPixelSize(c.PixelSize);
        std::unique_ptr<QLabel> caption(makeCaption(nullptr, markup));
        ASSERT_NE(dynamic_cast<TSubscriptCaption *>(caption.get()), nullptr);
        EXPECT_EQ(caption->text(), QString::fromUtf8(c.Text));
        QLabel rich;
        rich.setTextFormat(Qt::RichText);
        rich.setText(markup);
        for (QLabel *l : {caption.get(), &rich}) {
            l->setFont(font);
            l->setEnabled(c.Enabled);
        }
        EXPECT_EQ(caption->sizeHint(), rich.sizeHint());
        EXPECT_EQ(caption->minimumSizeHint(), rich.minimumSizeHint());
        // Wider and taller than needed, as in a grid's cell: placed alike too.
        const QSize cell = rich.sizeHint() + QSize(20, 9);
        EXPECT_TRUE(picture(*caption, cell) == picture(rich, cell));
    }
}

TEST(Caption, OnlyOneSubscriptWithoutOtherMarkupDoesWithoutARichTextLabel)
{
    TestApp();
    struct TCase
    {
        const char *Text;
        bool Subscript;
        Qt::TextFormat Format; // of the label made otherwise
    };
    const TCase cases[] = {
        {"Bauteil", false, Qt::PlainText},
        {"U 1-9 [V]", false, Qt::PlainText},
        {"<b>fett</b>", false, Qt::RichText},
        {"T<sub>a</sub><sub>b</sub>", false, Qt::RichText},
        {"T<sub>a</sub> &amp; b", false, Qt::RichText},
        {"<sub>a</sub>", false, Qt::RichText}, // nothing in front of the subscript
        {"T<sub>soll</sub>", true, Qt::PlainText},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        std::unique_ptr<QLabel> caption(makeCaption(nullptr, QString::fromUtf8(c.Text)));
        const bool subscript = dynamic_cast<TSubscriptCaption *>(caption.get()) != nullptr;
        EXPECT_EQ(subscript, c.Subscript);
        if (!subscript) {
            EXPECT_EQ(caption->textFormat(), c.Format);
        }
    }
}
