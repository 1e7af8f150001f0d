/*
 * Builds the sidebar as a fixed-width column: an optional symbol-and-wordmark brand, then one
 * StepListRow per step, with a stretch below them. The list keeps every row's current step in line
 * with its own m_step. Row clicks go through choose(), which moves the list first and then reports
 * to onStepChosen.
 */
#include "StepList.h"

#include "PaletteStyle.h"
#include "SetupStyle.h"
#include "StepListRow.h"
#include "SymbolLabel.h"
#include "VeskApp.h"
#include "VeskWordmark.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

StepList::StepList(SetupStep step, bool showsBrand, QWidget* parent)
    : QWidget(parent)
    , m_step(step)
    , m_showsBrand(showsBrand)
{
    // The fixed 200-point width, less the 20-point side margins, leaves 160 points for each row.
    setFixedWidth(200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(2);

    if (showsBrand) {
        auto* brand = new QHBoxLayout;
        brand->setContentsMargins(0, 0, 0, 0);
        brand->setSpacing(8);
        brand->addWidget(new SymbolLabel(QStringLiteral("lock.shield.fill"), 17, PaletteStyle::Tone::Accent), 0,
                         Qt::AlignVCenter);
        brand->addWidget(new VeskWordmark(VeskApp::pell, 15), 0, Qt::AlignVCenter);
        brand->addStretch(1);
        layout->addLayout(brand);
        layout->addSpacing(18);
    }

    // Rows follow the order of allSetupSteps(), and each one gets the starting step so its
    // indicator is right before the first paint.
    for (SetupStep s : allSetupSteps()) {
        auto* row = new StepListRow(s, this);
        row->setCurrent(step);
        // The step is captured by value, so each row reports its own step.
        connect(row, &QAbstractButton::clicked, this, [this, s] { choose(s); });
        layout->addWidget(row);
        m_rows << row;
    }
    layout->addStretch(1);
}

StepListRow* StepList::row(SetupStep step) const
{
    for (StepListRow* r : m_rows) {
        if (r->step() == step)
            return r;
    }
    return nullptr;
}

void StepList::setStep(SetupStep step)
{
    m_step = step;
    for (StepListRow* r : m_rows)
        r->setCurrent(step);
}

void StepList::setAttention(SetupStep step, bool attention)
{
    // A step without a row is ignored.
    if (StepListRow* r = row(step))
        r->setAttention(attention);
}

void StepList::setProgress(const SetupProgress& progress)
{
    // This overwrites every row's attention flag. StepListRow only shows it on a row whose plain
    // indicator is Finished, so current and coming steps look the same either way.
    for (StepListRow* r : m_rows)
        r->setAttention(!progress.isDone(r->step()));
}

void StepList::choose(SetupStep step)
{
    // The welcome page is only ever reached by a new onboarding, never from here.
    if (step == SetupStep::welcome)
        return;
    // The rows are re-marked before the callback runs, and an unset onStepChosen is skipped.
    setStep(step);
    if (onStepChosen)
        onStepChosen(step);
}

void StepList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor fill = SetupStyle::quaternary(palette());
    // Only the alpha is scaled: an opaque quaternary colour is painted at 0.35.
    fill.setAlphaF(fill.alphaF() * 0.35);
    painter.fillRect(rect(), fill);
}
