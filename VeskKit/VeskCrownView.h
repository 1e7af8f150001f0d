#pragma once

#include "VeskColor.h"
#include "VeskCrown.h"

#include <QWidget>

#include <optional>

// The crown as a widget, filling its whole rectangle: in the given colour, or in
// the palette's foreground when none is set.
class VeskCrownView : public QWidget {
    Q_OBJECT
public:
    explicit VeskCrownView(VeskCrown::Part part = VeskCrown::Part::all, QWidget* parent = nullptr);

    void setColor(std::optional<VeskColor> color);
    std::optional<VeskColor> color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskCrown m_crown;
    std::optional<VeskColor> m_color;
};
