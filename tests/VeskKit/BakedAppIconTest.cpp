#include "BakedAppIcon.h"
#include "VeskAppIcon.h"

#include <QPainter>

#include <gtest/gtest.h>

// Every baked copy is, pixel for pixel, the image the program would make from
// its PNGs at run time; other sizes are left to the run time.
TEST(BakedAppIcon, EachCopyIsTheImageTheProgramWouldMake)
{
    for (const int size : {112, 224}) {
        const QImage source = VeskAppIcon::loadIcon(VeskAppIcon::resourcePath(size <= 128 ? 128 : 256));
        ASSERT_FALSE(source.isNull());
        const QImage baked = BakedAppIcon::scaledCopy(size);
        ASSERT_FALSE(baked.isNull()) << size;
        EXPECT_EQ(baked, BakedAppIcon::scaled(source, size)) << size;
        EXPECT_EQ(baked.format(), QImage::Format_ARGB32_Premultiplied);
    }
    for (const int size : {64, 72, 96, 128, 256})
        EXPECT_TRUE(BakedAppIcon::scaledCopy(size).isNull()) << size;

    VeskAppIcon::loadIcon(VeskAppIcon::resourcePath(64));  // the kit's resources are registered
    const QImage window = BakedAppIcon::readPng(VeskAppIcon::resourcePath(64));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(BakedAppIcon::windowCopy(), window);
    EXPECT_EQ(BakedAppIcon::windowCopy().format(), window.format());
}

// The widget draws a baked size and a size made at run time alike: the icon
// scaled from its nearest copy, centred in its frame.
TEST(BakedAppIcon, TheWidgetDrawsBakedAndRunTimeSizesTheSameWay)
{
    for (const int size : {112, 72}) {
        VeskAppIcon widget(size);
        widget.resize(widget.sizeHint());
        QImage drawn(widget.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        widget.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);

        QImage expected(widget.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.drawImage(QPoint(0, 0), BakedAppIcon::scaled(VeskAppIcon::icon(size), size));
        painter.end();
        EXPECT_EQ(drawn, expected) << size;
    }
}
