/*
 * Paints the footer bar in SetupStyle's bar colour, across the full width at a fixed height.
 */
#include "SetupBar.h"

#include "SetupStyle.h"

#include <QPainter>

SetupBar::SetupBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SetupBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SetupStyle::barBackground(palette()));
}
