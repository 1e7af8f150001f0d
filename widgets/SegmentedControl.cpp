/*
 * Keeps a row of SegmentButtons in an exclusive QButtonGroup, using each button's index as its id,
 * over a painted track. A click does not change the choice by itself: it restores the current
 * check and emits activated, and the owner commits by calling setCurrentIndex. setSegments
 * rebuilds the buttons only when the list changes, then fixes the Tab order and keeps the current
 * index if it still fits.
 */
#include "SegmentedControl.h"

#include "FocusOrder.h"
#include "PaletteStyle.h"
#include "SegmentButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_row(new QHBoxLayout(this))
{
    m_group->setExclusive(true);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Show the choice as it was until the owner answers.
        const int chosen = id;
        // A click has already checked the new button; this puts the check back on m_current, so
        // the owner decides.
        setCurrentIndex(m_current);
        emit activated(chosen);
    });
}

void SegmentedControl::setSegments(const QList<Segment>& segments)
{
    // An equal list keeps the existing buttons, their focus and the current choice.
    if (segments == m_segments)
        return;
    for (SegmentButton* button : std::as_const(m_buttons)) {
        m_group->removeButton(button);
        m_row->removeWidget(button);
        delete button;
    }
    m_buttons.clear();
    m_segments = segments;
    for (int i = 0; i < segments.size(); ++i) {
        auto* button = new SegmentButton(segments[i].symbol, segments[i].title, this);
        button->setFont(font());
        m_group->addButton(button, i);
        // Segments share the width by their titles' lengths.
        m_row->addWidget(button, button->sizeHint().width());
        m_buttons.append(button);
    }
    // New segments would come last on the way through the window with Tab.
    FocusOrder::followLayout(this);
    const int keep = m_current;
    m_current = -1;
    // For example, index 2 survives a rebuild to three segments but becomes -1 with two; m_current
    // is cleared first so a kept index is checked again on the new buttons.
    setCurrentIndex(keep < m_buttons.size() ? keep : -1);
    updateGeometry();
}

SegmentButton* SegmentedControl::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Any index out of range, -1 included, leaves no segment checked.
    m_current = index >= 0 && index < m_buttons.size() ? index : -1;
    // An exclusive group never lets the last checked button go by itself.
    m_group->setExclusive(false);
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == m_current);
    m_group->setExclusive(true);
}

int SegmentedControl::currentIndex() const
{
    return m_current;
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    // The track fills the whole control with the faint quaternary fill; the checked segment's
    // plate is drawn over it.
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(track, PaletteStyle::quaternary(palette()));
}
