/*
 * Tests the prompt that ErrorReporter::showCrashPrompt raises after a crash in the previous run.
 * Each test installs a hook with setPromptAnswerForTesting that copies what the message box shows
 * into the fixture's Shown and returns a button index, so no real dialog waits for a click. SetUp
 * configures the reporter's shared state with the run's shared support manager before any prompt.
 * TearDown removes the hook and unconfigures. The tests check the delay before the prompt, its
 * wording per language, which buttons it offers, what each answer does to the support desk, and on
 * which thread the box appears.
 */
#include "ErrorReporterTesting.h"

#include "ErrorReporter/ReportUploader.h"
#include "EventLoopWait.h"
#include "support/SupportTestKit.h"
#include "TestEnv.h"
#include "support/FakeSecretStore.h"
#include "support/SupportWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The same configuration is built for every configure() call, with a loopback server address and
// the production public key.
KitConfiguration configuration()
{
    return KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), QUrl(QStringLiteral("http://127.0.0.1:9")),
                            KitConfiguration::productionPublicKey());
}

// What the prompt showed, as the user would have seen it.
struct Shown {
    // How often the hook ran; zero means the prompt never reached the message box.
    int count = 0;
    // Compares the hook's thread with the application's thread, so a prompt raised from another
    // thread must have been moved to the GUI thread first.
    bool onGuiThread = false;
    bool hasIcon = false;
    QString text;
    QString informativeText;
    // Button texts in the order QMessageBox::buttons() returns them.
    QStringList buttons;
    // Empty when the box has no default button.
    QString defaultButton;
};

// Fixture whose hook records into shown, so each test reads the last prompt through that member.
class CrashPrompt : public ::testing::Test {
protected:
    // Every test starts with the reporter configured and a default answer of 0, so no test can
    // block on a real dialog.
    void SetUp() override
    {
        // The support window is one per run, made for the first manager it
        // shows: the run's shared one.
        support = SupportManager::shared(configuration());
        ErrorReporterTesting::configure(configuration(), support);
        answerWith(0);
    }
    // The hook captures this fixture, so it is removed before the fixture goes away; any later
    // call would write into a destroyed object.
    void TearDown() override
    {
        ErrorReporter::setPromptAnswerForTesting({});
        ErrorReporterTesting::unconfigure();
    }

    // Replaces any earlier hook. The returned index picks a button in box order: in these tests 0
    // is OK and 1 is the describe button.
    void answerWith(int button)
    {
        ErrorReporter::setPromptAnswerForTesting([this, button](QMessageBox& box) {
            ++shown.count;
            shown.onGuiThread = QThread::currentThread() == qApp->thread();
            shown.hasIcon = !box.iconPixmap().isNull();
            shown.text = box.text();
            shown.informativeText = box.informativeText();
            // Cleared on every call so that a second prompt does not append to the first prompt's
            // list.
            shown.buttons.clear();
            for (QAbstractButton* b : box.buttons())
                shown.buttons.append(b->text());
            // defaultButton() may be null, which is recorded as an empty string.
            shown.defaultButton = box.defaultButton() ? box.defaultButton()->text() : QString();
            return button;
        });
    }

    ScopedXdgHome home;
    SupportManager* support = nullptr;
    Shown shown;
};

}  // namespace

// Answering 1 chooses the describe button. The elapsed time shows that the prompt waits at least
// 1.5 seconds before it appears.
TEST_F(CrashPrompt, AfterAMomentOffersToDescribeTheCrash)
{
    ScopedKitLanguage german("de");
    answerWith(1);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(ErrorReporter::showCrashPrompt());
    EXPECT_GE(clock.elapsed(), 1500);
    ASSERT_EQ(shown.count, 1);
    EXPECT_TRUE(shown.onGuiThread);
    EXPECT_TRUE(shown.hasIcon);
    EXPECT_EQ(shown.text, QStringLiteral("PellVesk ist beim letzten Mal abgestürzt"));
    EXPECT_EQ(
        shown.informativeText,
        QStringLiteral("Das tut mir leid. Ein Bericht mit den technischen Angaben ist schon bei mir. Wenn du magst, "
                       "beschreib kurz, was du gerade gemacht hast – das hilft mir sehr."));
    EXPECT_EQ(shown.buttons, QStringList({QStringLiteral("OK"), QStringLiteral("Beschreiben …")}));
    EXPECT_EQ(shown.defaultButton, QStringLiteral("OK"));
    // The support window opens on a new bug report about the crash.
    ASSERT_NE(supportWindow(), nullptr);
    EXPECT_TRUE(supportWindow()->isVisible());
    // No existing conversation is selected: the window opens on a fresh draft of kind "bug" with a
    // localized subject and an empty message.
    EXPECT_EQ(support->selection(), std::nullopt);
    EXPECT_EQ(support->draftKind().id, QStringLiteral("bug"));
    EXPECT_EQ(support->draftSubject(), QStringLiteral("Absturz"));
    EXPECT_EQ(support->draftMessage(), QString());
    // Closed so that the shared window is not left visible for the next test.
    supportWindow()->close();
}

TEST_F(CrashPrompt, SpeaksEnglishWhenTheKitDoes)
{
    ScopedKitLanguage english("en");
    answerWith(1);
    QCoro::waitFor(ErrorReporter::showCrashPrompt());
    EXPECT_EQ(shown.text, QStringLiteral("PellVesk quit unexpectedly last time"));
    EXPECT_EQ(
        shown.informativeText,
        QStringLiteral("Sorry about that. A report with the technical details has already been sent to me. If you "
                       "like, tell me briefly what you were doing – that helps a lot."));
    EXPECT_EQ(shown.buttons, QStringList({QStringLiteral("OK"), QStringLiteral("Describe …")}));
    EXPECT_EQ(support->draftSubject(), QStringLiteral("Crash"));
    supportWindow()->close();
}

// A draft already in progress must survive an OK answer untouched.
TEST_F(CrashPrompt, OkLeavesTheSupportDeskAlone)
{
    support->setDraftSubject(QStringLiteral("mein Entwurf"));
    answerWith(0);
    QCoro::waitFor(ErrorReporter::showCrashPrompt());
    EXPECT_EQ(shown.count, 1);
    EXPECT_EQ(support->draftSubject(), QStringLiteral("mein Entwurf"));
    // Passes whether the window was never created or exists but stays hidden.
    EXPECT_TRUE(!supportWindow() || !supportWindow()->isVisible());
}

// The manager is destroyed after the reporter takes its desk, so the prompt falls back to offering
// only OK.
TEST_F(CrashPrompt, WithoutTheSupportManagerOnlyOk)
{
    FakeSecretStore secrets;
    SupportManager::Options options;
    options.secrets = &secrets;
    auto passing = std::make_unique<SupportManager>(configuration(), options);
    ErrorReporterTesting::configure(configuration(), passing.get());
    passing.reset();  // gone: the reporter's reference notices
    QCoro::waitFor(ErrorReporter::showCrashPrompt());
    ASSERT_EQ(shown.count, 1);
    EXPECT_EQ(shown.buttons, QStringList({QStringLiteral("OK")}));
}

// Without configure() the prompt returns without showing anything.
TEST_F(CrashPrompt, NothingBeforeStart)
{
    ErrorReporterTesting::unconfigure();
    QCoro::waitFor(ErrorReporter::showCrashPrompt());
    EXPECT_EQ(shown.count, 0);
}

// The call runs on the uploader's thread and its task is not awaited. The test polls for up to 10
// seconds until the hook has run, then checks that it ran on the GUI thread.
TEST_F(CrashPrompt, FromTheReportersThreadItShowsOnTheGuiThread)
{
    ReportUploader::shared().start();
    ReportUploader::shared().run([] { ErrorReporter::showCrashPrompt(); });
    ASSERT_TRUE(waitUntil([&] { return shown.count == 1; }, 10000));
    EXPECT_TRUE(shown.onGuiThread);
}
