#pragma once

#include "VeskColor.h"
#include "VeskCrown.h"

#include <QWidget>

#include <optional>

// The crown as a widget: filling its whole rectangle, or a frame of crownSize
// centred in it, in the given colour or, when none is set, the palette's foreground.
class VeskCrownView : public QWidget {
    Q_OBJECT
public:
    explicit VeskCrownView(VeskCrown::Part part = VeskCrown::Part::all, QWidget* parent = nullptr);

    void setColor(std::optional<VeskColor> color);
    std::optional<VeskColor> color() const { return m_color; }

    // An empty size (the default) fills the widget.
    void setCrownSize(const QSizeF& size);
    QSizeF crownSize() const { return m_crownSize; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskCrown m_crown;
    std::optional<VeskColor> m_color;
    QSizeF m_crownSize;
};
