#pragma once

#include "PaletteStyle.h"

#include <QWidget>

// A filled rounded rectangle behind whatever its layout holds (the bubble of a
// message, the box of an editor, a preview), optionally outlined. The colours
// are worked out from the palette at each paint, so light and dark both hold.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(int radius = 6, QWidget* parent = nullptr);

    void setFill(PaletteStyle::ColorRule fill);
    // A stroke of `width` pixels inside the edge; an empty rule draws none.
    void setStroke(PaletteStyle::ColorRule stroke, qreal width = 1);
    void setRadius(int radius);
    int radius() const { return m_radius; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_radius;
    PaletteStyle::ColorRule m_fill;
    PaletteStyle::ColorRule m_stroke;
    qreal m_strokeWidth = 1;
};
