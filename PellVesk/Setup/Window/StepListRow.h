#pragma once

#include "SetupStep.h"

#include <QAbstractButton>

// One row of the step list: the indicator (tick, current number or coming
// number) and the step's title. Drawn by hand so the whole 34-point strip
// takes clicks without any button chrome.
class StepListRow : public QAbstractButton {
    Q_OBJECT
public:
    // Attention: a step behind the current one whose page still shows
    // something missing; it gets an orange "!" in place of the tick.
    enum class Indicator { Finished, Current, Coming, Attention };

    StepListRow(SetupStep step, QWidget* parent = nullptr);

    SetupStep step() const { return m_step; }
    void setCurrent(SetupStep current);
    SetupStep current() const { return m_current; }

    void setAttention(bool attention);
    bool attention() const { return m_attention; }
    Indicator indicator() const
    {
        const Indicator plain = indicatorFor(m_step, m_current);
        return plain == Indicator::Finished && m_attention ? Indicator::Attention : plain;
    }
    // The welcome row's mark is drawn at half opacity, every other row fully
    // opaque; its title is dimmed in the secondary tone instead.
    qreal drawOpacity() const { return m_step == SetupStep::welcome ? 0.5 : 1.0; }

    static Indicator indicatorFor(SetupStep row, SetupStep current);
    static QString titleFor(SetupStep step);

    // Where the title is drawn, right of the indicator.
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupStep m_step;
    SetupStep m_current = SetupStep::welcome;
    bool m_attention = false;
};
