#pragma once

#include <QColor>
#include <QWidget>

// The 8 × 8 circle in front of a tunnel's name. Its colour is worked out at
// each paint, so it follows light and dark.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        idle,            // gray at 30 %: off, or up and not yet checked
        connected,       // green
        noConnectivity,  // orange
        foreign,         // orange at 50 %: a tunnel without configuration file
    };

    explicit StatusDot(QWidget* parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    QColor color() const;

    QSize sizeHint() const override { return {8, 8}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind = Kind::idle;
};
