/*
 * Tests the setup sidebar's step list: how a row's indicator follows the current step, the rows'
 * titles, sizes and opacity, the colours actually painted, the attention mark and what clicks
 * report. Colour checks grab the list as an image and compare single pixels against palette
 * colours within a tolerance. They first fix the light palette so results do not depend on the
 * host.
 */
#include "PaletteStyle.h"
#include "SetupUITestSupport.h"
#include "StepList.h"
#include "StepListRow.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using Indicator = StepListRow::Indicator;

// The colour inside the indicator's circle, away from its number or tick.
QColor indicatorFill(StepList& list, SetupStep step)
{
    const QImage image = list.grab().toImage();
    StepListRow* row = list.row(step);
    // The row's point four pixels from its left edge at half its height is mapped into list
    // coordinates, because the grabbed image covers the whole list.
    return image.pixelColor(row->mapTo(&list, QPoint(4, row->height() / 2)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    // Compares each channel within the tolerance and ignores alpha; with the default of 6,
    // (100,100,100) and (105,94,100) count as near.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QColor blend(const QColor& over, const QColor& under, qreal opacity)
{
    // Mixes linearly: at opacity 0.5 each channel lies halfway between the two colours, as a
    // half-transparent paint over the background would look.
    return QColor::fromRgbF(over.redF() * opacity + under.redF() * (1 - opacity),
                            over.greenF() * opacity + under.greenF() * (1 - opacity),
                            over.blueF() * opacity + under.blueF() * (1 - opacity));
}

}  // namespace

TEST(StepList, IndicatorStatesAgainstTheCurrentStep)
{
    const QList<SetupStep> steps = allSetupSteps();
    for (SetupStep current : steps) {
        for (SetupStep row : steps) {
            // Rows before the current step are finished, the current one is current and later ones
            // are coming, judged by rawValue order.
            const Indicator expected = rawValue(row) < rawValue(current) ? Indicator::Finished
                                       : row == current                  ? Indicator::Current
                                                                         : Indicator::Coming;
            EXPECT_EQ(StepListRow::indicatorFor(row, current), expected)
                << "row " << rawValue(row) << " current " << rawValue(current);
        }
    }
}

TEST(StepList, RowsTitlesAndOpacity)
{
    StepList list(SetupStep::wireguard, true);
    ASSERT_EQ(list.rows().size(), 5);
    const QStringList titles = {"Willkommen", "WireGuard", "Helfer", "Tunnel", "Fertig"};
    for (int i = 0; i < 5; ++i) {
        StepListRow* row = list.rows()[i];
        EXPECT_EQ(rawValue(row->step()), i);
        EXPECT_EQ(row->text(), titles[i]);
        // Only the welcome row is drawn at half opacity.
        EXPECT_EQ(row->drawOpacity(), i == 0 ? 0.5 : 1.0);
        EXPECT_EQ(row->height(), 34);
    }
    EXPECT_EQ(list.width(), 200);
    // On "wireguard": welcome ticked, wireguard current, the rest to come.
    EXPECT_EQ(list.row(SetupStep::welcome)->indicator(), Indicator::Finished);
    EXPECT_EQ(list.row(SetupStep::wireguard)->indicator(), Indicator::Current);
    EXPECT_EQ(list.row(SetupStep::done)->indicator(), Indicator::Coming);
    list.setStep(SetupStep::done);
    for (SetupStep s : {SetupStep::welcome, SetupStep::wireguard, SetupStep::helper, SetupStep::tunnels})
        EXPECT_EQ(list.row(s)->indicator(), Indicator::Finished);
    EXPECT_EQ(list.row(SetupStep::done)->indicator(), Indicator::Current);
}

TEST(StepList, IndicatorsAreDrawnInTheirColours)
{
    useLightPalette();
    StepList list(SetupStep::helper, true);
    list.resize(200, 400);
    list.show();
    const QPalette& palette = list.palette();
    // The pixel at (2, 2) is taken as the sidebar background that the rows are painted over.
    const QColor background = list.grab().toImage().pixelColor(2, 2);

    // The finished welcome row: green, at half opacity over the sidebar.
    const QColor welcome = indicatorFill(list, SetupStep::welcome);
    EXPECT_TRUE(near(welcome, blend(PaletteStyle::signalGreen(palette), background, 0.5)))
        << qPrintable(welcome.name());
    // A finished row other than welcome shows the full green, unblended.
    EXPECT_TRUE(near(indicatorFill(list, SetupStep::wireguard), PaletteStyle::signalGreen(palette)));
    EXPECT_TRUE(near(indicatorFill(list, SetupStep::helper), PaletteStyle::accent(palette)));
    // A coming step is only outlined: inside the ring the sidebar shows.
    EXPECT_TRUE(near(indicatorFill(list, SetupStep::tunnels), background));
}

TEST(StepList, AStepWithSomethingMissingShowsAnOrangeMarkInPlaceOfTheTick)
{
    useLightPalette();
    StepList list(SetupStep::helper, true);
    list.resize(200, 400);
    list.show();
    list.setAttention(SetupStep::wireguard, true);
    EXPECT_EQ(list.row(SetupStep::wireguard)->indicator(), StepListRow::Indicator::Attention);
    EXPECT_TRUE(near(indicatorFill(list, SetupStep::wireguard), PaletteStyle::signalOrange(list.palette())));
    // Writes the grabbed list as an image into the working directory.
    list.grab().save(QStringLiteral("steplist-attention.png"));
    list.setAttention(SetupStep::wireguard, false);
    EXPECT_EQ(list.row(SetupStep::wireguard)->indicator(), StepListRow::Indicator::Finished);
}

TEST(StepList, ClicksChooseAnyStepButWelcome)
{
    StepList list(SetupStep::wireguard, true);
    std::vector<SetupStep> chosen;
    list.onStepChosen = [&](SetupStep s) { chosen.push_back(s); };
    // Welcome's row reports no choice when clicked.
    list.row(SetupStep::welcome)->click();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(list.step(), SetupStep::wireguard);
    list.row(SetupStep::done)->click();
    list.row(SetupStep::wireguard)->click();
    EXPECT_EQ(chosen, (std::vector<SetupStep>{SetupStep::done, SetupStep::wireguard}));
    // Clicks only report through onStepChosen; the list itself stays on wireguard after them.
    EXPECT_EQ(list.step(), SetupStep::wireguard);
}
