/*
 * Supplies the two palettes that the appearance tests apply to the whole application, and a check
 * that no visible child widget reaches past its parent's rectangle. lightPalette takes the current
 * style's standard palette and darkPalette builds a fixed one. expectNothingClipped reports each
 * offending widget as a separate gtest failure and does not stop the test.
 */
#pragma once

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

// The two looks the screenshots are taken in: the style's own light palette
// and a dark one like the dark themes of the common desktops.
inline QPalette lightPalette()
{
    // Reads the style installed at call time, so it follows any later QApplication::setStyle and
    // does not depend on the application palette.
    return QApplication::style()->standardPalette();
}

inline QPalette darkPalette()
{
    // Starts from a default-constructed QPalette, so any role not set below keeps its default; a
    // setColor call without a group sets the color in every group.
    QPalette p;
    // Four base colors are reused across roles: the window color also serves as AlternateBase, and
    // the button color also serves as ToolTipBase.
    const QColor window(0x2b, 0x2b, 0x2d), text(0xe8, 0xe8, 0xea), base(0x1f, 0x1f, 0x21), button(0x3a, 0x3a, 0x3d);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x7b, 0xd8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // The four bevel shades come from the button color, so changing the button color alone keeps
    // them in step; lighter(130) is 30% brighter, and darker(150) divides the brightness by 1.5.
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, button.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    // Only these three text roles get their own Disabled color; all other roles look the same when
    // disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x84));
    return p;
}

// Every shown widget lies inside its parent, so nothing is cut off.
inline void expectNothingClipped(const QWidget* root)
{
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        // Skips children hidden relative to root, separate windows (whose geometry is not in their
        // parent's coordinates) and any child without a parent widget.
        if (!child->isVisibleTo(root) || child->isWindow() || !child->parentWidget())
            continue;
        // Compares against the parent's own rect, whose origin is 0,0, because child geometry is
        // in parent coordinates. A 100x20 child at 5,5 in a 100x30 parent fails, since its right
        // edge reaches 104.
        const QRect inside = child->parentWidget()->rect();
        EXPECT_TRUE(inside.contains(child->geometry()))
            << child->metaObject()->className() << " '" << child->objectName().toStdString() << "' at "
            << child->geometry().x() << "," << child->geometry().y() << " " << child->width() << "x" << child->height()
            << " outside its parent of " << inside.width() << "x" << inside.height();
    }
}
