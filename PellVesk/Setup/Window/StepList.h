#pragma once

#include "SetupProgress.h"
#include "SetupStep.h"

#include <QWidget>

#include <functional>

class StepListRow;

// The sidebar of the setup window: the brand, then one row per step that
// marks the finished, current and coming steps and jumps to the one clicked.
// The step is bound two ways: the list shows what it is given and writes back
// through onStepChosen.
class StepList : public QWidget {
    Q_OBJECT
public:
    StepList(SetupStep step, bool showsBrand, QWidget* parent = nullptr);

    void setStep(SetupStep step);
    // A step whose page still shows something missing is not ticked as done.
    void setAttention(SetupStep step, bool attention);
    // Every step's mark from one answer: a step not done gets the attention mark.
    void setProgress(const SetupProgress& progress);
    SetupStep step() const { return m_step; }
    bool showsBrand() const { return m_showsBrand; }
    // Called when a row other than the welcome row is clicked.
    std::function<void(SetupStep)> onStepChosen;

    QList<StepListRow*> rows() const { return m_rows; }
    StepListRow* row(SetupStep step) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(SetupStep step);

    SetupStep m_step;
    bool m_showsBrand;
    QList<StepListRow*> m_rows;
};
