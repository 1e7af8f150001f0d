#pragma once

#include <QList>
#include <QMetaType>

#include <optional>

// The pages of the setup assistant, in their order.
enum class SetupStep : int {
    welcome = 0,
    wireguard = 1,
    helper = 2,
    tunnels = 3,
    done = 4,
};

// The step with that raw value; nothing outside 0 to 4, which is how the
// back and next buttons stop at the ends.
std::optional<SetupStep> setupStepFromRawValue(int rawValue);
int rawValue(SetupStep step);
// Every step, in order.
QList<SetupStep> allSetupSteps();

Q_DECLARE_METATYPE(SetupStep)
