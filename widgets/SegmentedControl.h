#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class SegmentButton;

// A row of exclusive segments, each a symbol and a title, on one track (the
// desktop's segmented picker). It shows the choice it is given: a click only
// reports the segment (activated); whoever owns the choice answers with
// setCurrentIndex().
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString symbol;
        QString title;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    explicit SegmentedControl(QWidget* parent = nullptr);

    // Rebuilds the segments only when they differ from the ones shown.
    void setSegments(const QList<Segment>& segments);
    QList<Segment> segments() const { return m_segments; }
    int count() const { return int(m_segments.size()); }
    SegmentButton* button(int index) const;
    // -1: none checked.
    void setCurrentIndex(int index);
    int currentIndex() const;

signals:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Segment> m_segments;
    QList<SegmentButton*> m_buttons;
    QButtonGroup* m_group;
    QHBoxLayout* m_row;
    int m_current = -1;
};
