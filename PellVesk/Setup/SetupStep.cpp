/*
 * Converts between SetupStep and its integer value, rejecting integers outside welcome to done,
 * and lists the steps in order.
 */
#include "SetupStep.h"

std::optional<SetupStep> setupStepFromRawValue(int rawValue)
{
    if (rawValue < static_cast<int>(SetupStep::welcome) || rawValue > static_cast<int>(SetupStep::done))
        return std::nullopt;
    return static_cast<SetupStep>(rawValue);
}

int rawValue(SetupStep step)
{
    return static_cast<int>(step);
}

QList<SetupStep> allSetupSteps()
{
    return {SetupStep::welcome, SetupStep::wireguard, SetupStep::helper, SetupStep::tunnels, SetupStep::done};
}
