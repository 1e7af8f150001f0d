#include "KitConfiguration.h"
#include "PellVeskApp.h"
#include "VeskApp.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

TEST(KitConfiguration, IsPellsForTheWholeRun)
{
    const KitConfiguration& first = PellVeskApp::kitConfiguration();
    EXPECT_TRUE(first.app == VeskApp::pell);
    EXPECT_EQ(first.productCode, QStringLiteral("PELL"));
    EXPECT_EQ(first.server, KitConfiguration::productionServer());
    EXPECT_EQ(first.publicKey, KitConfiguration::productionPublicKey());
    EXPECT_EQ(&first, &PellVeskApp::kitConfiguration());
}

// The import's open panel starts at home, or where the last import took its
// files from while that folder is there; never at the working folder, which
// is "/" when the desktop's autostart starts the program.
TEST(ImportDialog, OpensAtHomeOrTheLastImportsFolder)
{
    QTemporaryDir last;
    ASSERT_TRUE(last.isValid());
    const QString gone = last.filePath(QStringLiteral("gone"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
    const struct {
        const char* name;
        QString lastFolder;
        QString expected;
    } cases[] = {
        {"first import", QString(), QDir::homePath()},
        {"after an import", last.path(), last.path()},
        {"its folder is gone", gone, QDir::homePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PellVeskApp::importStartFolder(c.lastFolder), c.expected);
        const std::unique_ptr<QFileDialog> dialog = PellVeskApp::importDialog(c.lastFolder);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(c.expected).absolutePath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    }
    QDir::setCurrent(before);
}
