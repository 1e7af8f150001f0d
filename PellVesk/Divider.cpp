/*
 * Paints a one-pixel line in the menu style's separator colour, stretching across the width at a
 * fixed height.
 */
#include "Divider.h"

#include "MenuStyle.h"

#include <QPainter>

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), MenuStyle::separator(palette()));
}
