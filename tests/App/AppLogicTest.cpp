#include "KitConfiguration.h"
#include "PellVeskApp.h"
#include "VeskApp.h"

#include <gtest/gtest.h>

TEST(KitConfiguration, IsPellsForTheWholeRun)
{
    const KitConfiguration& first = PellVeskApp::kitConfiguration();
    EXPECT_TRUE(first.app == VeskApp::pell);
    EXPECT_EQ(first.productCode, QStringLiteral("PELL"));
    EXPECT_EQ(first.server, KitConfiguration::productionServer());
    EXPECT_EQ(first.publicKey, KitConfiguration::productionPublicKey());
    EXPECT_EQ(&first, &PellVeskApp::kitConfiguration());
}
