/*
 * Checks that installQtTranslations switches Qt's own widget text between English and German. The
 * text is read from a new Cancel button in a QDialogButtonBox and from the file-name label of Qt's
 * non-native file dialog, with the mnemonic '&' removed. The test is skipped when the German
 * qtbase catalogue is missing. RestoreEnglish reinstalls English when the scope ends, including
 * when an ASSERT returns early.
 */
#include "QtTranslations.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QString cancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // The mnemonic marker is removed, so the comparison does not depend on where a translation
    // puts its shortcut letter.
    return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
}

// Qt's own file dialog, as the import shows it where no desktop brings its own.
QString fileNameLabelText()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    // If no label with that object name exists, an empty string is returned, which the ASSERT on
    // the English label then catches.
    return label ? label->text().remove(QLatin1Char('&')) : QString();
}

struct RestoreEnglish {
    ~RestoreEnglish() { installQtTranslations(QStringLiteral("en")); }
};

}  // namespace

TEST(QtTranslations, GermanSessionGetsGermanDialogs)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_de.qm")))
        GTEST_SKIP() << "no qtbase_de.qm in " << folder.toStdString()
                     << " (scripts/bootstrap installs qt6-translations-l10n)";
    RestoreEnglish restore;

    ASSERT_TRUE(installQtTranslations(QStringLiteral("en")));
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    // The English label is recorded rather than written out, and is later used to confirm that
    // switching back restores the same text.
    const QString englishLabel = fileNameLabelText();
    ASSERT_FALSE(englishLabel.isEmpty());

    ASSERT_TRUE(installQtTranslations(QStringLiteral("de")));
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(fileNameLabelText(), QStringLiteral("Dateiname:"));
    // Installing twice replaces; it does not stack.
    ASSERT_TRUE(installQtTranslations(QStringLiteral("de")));
    // After a second German install the button is still German, so repeated installs keep working.
    EXPECT_EQ(cancelText(), QStringLiteral("Abbrechen"));

    // Back to English: Qt's own words again.
    ASSERT_TRUE(installQtTranslations(QStringLiteral("en")));
    EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
    EXPECT_EQ(fileNameLabelText(), englishLabel);
}
