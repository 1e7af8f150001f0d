/*
 * Widget tests for the update window, the view inside it, the badge and the notes box. The fixture
 * builds an UpdateManager against the test server, and each test drives the manager through
 * UpdateManagerTestAccess or real clicks and key presses. The view follows the manager's state and
 * known release without being told to refresh, so the tests only read labels, the visible status
 * row and the button titles afterwards. Tear-down closes the update window after every test.
 */
#include "ActionButton.h"
#include "EventLoopWait.h"
#include "IconLabel.h"
#include "ToneLabel.h"
#include "update/UpdateBadge.h"
#include "update/UpdateManager.h"
#include "update/UpdateNotesBox.h"
#include "update/UpdateView.h"
#include "update/SwapScript.h"
#include "update/UpdateWindow.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include "Defaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

class UpdateViews : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        // The widget tint is applied in set-up, before any test builds a view.
        VeskApp(VeskApp::pell).tintWidgets();
        updates = manager();
        // Non-empty notes, so the notes box shows whenever a release is set as available.
        release.notes = QStringLiteral("Schneller verbinden.");
    }
    // Closing only hides the single window, so later tests present the same window again.
    void TearDown() override { closeUpdateWindow(); }

    // Presents the shared window and returns its one UpdateView. Calling it again reuses that
    // window.
    UpdateView* view()
    {
        presentUpdateWindow(*updates);
        return UpdateWindow::current()->findChild<UpdateView*>();
    }
    // Titles come in visible order, with a " (disabled)" suffix, so one string list checks both
    // the set of buttons and their enabled state.
    static QStringList buttonTitles(UpdateView* view)
    {
        QStringList titles;
        for (ActionButton* button : view->visibleButtons())
            titles.append(button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        return titles;
    }
    // Returns the first visible row in this fixed order. isVisibleTo asks relative to the view, so
    // the answer does not depend on the window being on screen.
    static QString visibleRow(UpdateView* view)
    {
        if (view->downloadRow()->isVisibleTo(view))
            return QStringLiteral("progress");
        if (view->installingRow()->isVisibleTo(view))
            return QStringLiteral("spinner");
        if (view->failureLabel()->isVisibleTo(view))
            return QStringLiteral("failure");
        return QStringLiteral("none");
    }

    // Held for the fixture's lifetime so the English texts in the tables apply.
    ScopedKitLanguage language{"en"};
    std::unique_ptr<UpdateManager> updates;
};

}  // namespace

// With a release known, the headline names it and Later/Update now show in every state except
// downloading (Cancel only) and installing (no buttons). Without one, Check again/Close show, with
// Check again disabled while checking. Only upToDate and checking change the plain headline.
TEST_F(UpdateViews, StateTable)
{
    const QString failure = QStringLiteral("Could not check: 127.0.0.1 returned an unexpected answer (HTTP 500).");
    const struct {
        UpdateState state;
        bool available;
        const char* headline;
        const char* row;
        QStringList buttons;
    } cases[] = {
        {UpdateState::downloading(0.4), true, "PellVesk 1.3 (12) is available", "progress", {"Cancel"}},
        {UpdateState::downloading(0.4), false, "PellVesk", "progress", {"Cancel"}},
        {UpdateState::installing(), true, "PellVesk 1.3 (12) is available", "spinner", {}},
        {UpdateState::installing(), false, "PellVesk", "spinner", {}},
        {UpdateState::failed(failure), true, "PellVesk 1.3 (12) is available", "failure", {"Later", "Update now"}},
        {UpdateState::failed(failure), false, "PellVesk", "failure", {"Check again", "Close"}},
        {UpdateState::idle(), true, "PellVesk 1.3 (12) is available", "none", {"Later", "Update now"}},
        {UpdateState::checking(), true, "PellVesk 1.3 (12) is available", "none", {"Later", "Update now"}},
        {UpdateState::upToDate(), true, "PellVesk 1.3 (12) is available", "none", {"Later", "Update now"}},
        {UpdateState::available(), true, "PellVesk 1.3 (12) is available", "none", {"Later", "Update now"}},
        {UpdateState::idle(), false, "PellVesk", "none", {"Check again", "Close"}},
        {UpdateState::upToDate(), false, "PellVesk is up to date", "none", {"Check again", "Close"}},
        {UpdateState::available(), false, "PellVesk", "none", {"Check again", "Close"}},
        {UpdateState::checking(), false, "Checking for updates …", "none", {"Check again (disabled)", "Close"}},
    };
    // One view serves all rows, so each row also checks the switch from the previous row's state.
    UpdateView* shown = view();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline + std::string(" / ") + c.row + " / " + c.buttons.join(QLatin1Char(',')).toStdString());
        // Availability is set before the state, so the state change redraws with the row's release
        // already in place.
        UpdateManagerTestAccess::setAvailable(*updates, c.available ? std::optional(release) : std::nullopt);
        UpdateManagerTestAccess::setState(*updates, c.state);
        EXPECT_EQ(shown->headline()->text(), QString::fromUtf8(c.headline));
        EXPECT_EQ(shown->installedLabel()->text(), QStringLiteral("Installed: 1.2 (10)"));
        EXPECT_EQ(visibleRow(shown), QString::fromUtf8(c.row));
        EXPECT_EQ(buttonTitles(shown), c.buttons);
        EXPECT_EQ(shown->notesBox()->isVisibleTo(shown), c.available);
        if (c.state.is(UpdateState::Case::failed)) {
            EXPECT_EQ(shown->failureLabel()->text(), failure);
        }
        if (c.state.is(UpdateState::Case::downloading)) {
            // A fraction of 0.4 shows as 400, so the bar counts in thousandths.
            EXPECT_EQ(shown->progressBar()->value(), 400);
        }
        // The default is the last visible "Update now" or "Close". Rows with only Cancel or no
        // buttons expect none.
        ActionButton* expectedDefault = nullptr;
        for (ActionButton* button : shown->visibleButtons())
            if (button->text() == QLatin1String("Update now") || button->text() == QLatin1String("Close"))
                expectedDefault = button;
        EXPECT_EQ(shown->defaultButton(), expectedDefault);
    }
}

// After the language switches, the texts change in place, while the window title stays as first
// set.
TEST_F(UpdateViews, TextsFollowTheLanguageTitleKeepsItsOwn)
{
    UpdateView* shown = view();
    EXPECT_EQ(UpdateWindow::current()->windowTitle(), QStringLiteral("PellVesk – Software Update"));
    // German holds until the end of the test.
    ScopedKitLanguage german("de");
    UpdateManagerTestAccess::setAvailable(*updates, release);
    UpdateManagerTestAccess::setState(*updates, UpdateState::downloading(0));
    EXPECT_EQ(shown->headline()->text(), QStringLiteral("PellVesk 1.3 (12) ist da"));
    EXPECT_EQ(buttonTitles(shown), QStringList{QStringLiteral("Abbrechen")});
    EXPECT_EQ(shown->automaticToggle()->text(), QStringLiteral("Automatisch nach Updates suchen"));
    UpdateManagerTestAccess::setState(*updates, UpdateState::installing());
    bool installingText = false;
    // The installing text is looked up among the row's ToneLabels, since the row has no accessor
    // for it.
    for (const ToneLabel* text : shown->installingRow()->findChildren<ToneLabel*>())
        installingText =
            installingText || text->text() == QStringLiteral("Wird installiert – die App startet gleich neu.");
    EXPECT_TRUE(installingText);
    UpdateManagerTestAccess::setState(*updates, UpdateState::available());
    EXPECT_EQ(buttonTitles(shown), (QStringList{QStringLiteral("Später"), QStringLiteral("Jetzt aktualisieren")}));
    EXPECT_EQ(UpdateWindow::current()->windowTitle(), QStringLiteral("PellVesk – Software Update"));
}

// A single window exists, 440 wide with equal minimum and maximum size. Closing it hides it, and
// presenting again returns that same window.
TEST_F(UpdateViews, OneWindowThatClosingOnlyHides)
{
    presentUpdateWindow(*updates);
    UpdateWindow* first = UpdateWindow::current();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->width(), 440);
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = first->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    EXPECT_TRUE(first->close());
    EXPECT_FALSE(first->isVisible());
    // Without delete-on-close, the pointer in first stays valid for the comparisons below.
    EXPECT_FALSE(first->testAttribute(Qt::WA_DeleteOnClose));
    presentUpdateWindow(*updates);
    EXPECT_EQ(UpdateWindow::current(), first);
    EXPECT_TRUE(first->isVisible());
    presentUpdateWindow(*updates);
    EXPECT_EQ(UpdateWindow::current(), first);
}

// The package stalls after 10 of its 5000 bytes, so the download stays in progress long enough to
// be canceled.
TEST_F(UpdateViews, CancelThenLaterAndUpdateNowReturn)
{
    UpdateServer::Package stalled;
    stalled.stallAfter = 10;
    stalled.bytes = std::string(5000, 'x');
    server.setPackage("PellVesk-1.3.zip", stalled);
    release.url = server.packageUrl(QStringLiteral("PellVesk-1.3.zip"));
    release.size = 5000;
    UpdateManagerTestAccess::setAvailable(*updates, release);
    UpdateView* shown = view();
    ASSERT_EQ(buttonTitles(shown), (QStringList{QStringLiteral("Later"), QStringLiteral("Update now")}));

    // Return fires the default button, here "Update now".
    QTest::keyClick(shown, Qt::Key_Return);  // the default button
    // A fraction above zero means the first bytes have arrived.
    ASSERT_TRUE(waitUntil([&] { return updates->state().fraction() > 0; }));
    EXPECT_EQ(buttonTitles(shown), QStringList{QStringLiteral("Cancel")});
    EXPECT_EQ(visibleRow(shown), QStringLiteral("progress"));
    EXPECT_GT(shown->progressBar()->value(), 0);

    // The only visible button is Cancel. The cancel ends in the failed state while the release
    // stays known, so Later/Update now come back.
    shown->visibleButtons().first()->click();
    ASSERT_TRUE(waitUntil([&] { return updates->state().is(UpdateState::Case::failed); }));
    EXPECT_EQ(shown->failureLabel()->text(), QStringLiteral("Update failed: Operation canceled"));
    EXPECT_EQ(buttonTitles(shown), (QStringList{QStringLiteral("Later"), QStringLiteral("Update now")}));
    shown->visibleButtons().first()->click();  // Later
    EXPECT_FALSE(UpdateWindow::current()->isVisible());
    // Lets the held response finish before tear-down.
    server.releaseStall();
}

// The 404 answer ends the check as upToDate. The last-checked label stays hidden until a check has
// run.
TEST_F(UpdateViews, CheckAgainAndCloseAndTheToggle)
{
    server.setAnswer({404, "", {}});
    UpdateView* shown = view();
    ASSERT_EQ(buttonTitles(shown), (QStringList{QStringLiteral("Check again"), QStringLiteral("Close")}));
    EXPECT_FALSE(shown->lastCheckedLabel()->isVisibleTo(shown));
    shown->visibleButtons().first()->click();
    ASSERT_TRUE(waitUntil([&] { return updates->state() == UpdateState::upToDate(); }));
    EXPECT_EQ(shown->headline()->text(), QStringLiteral("PellVesk is up to date"));
    EXPECT_TRUE(shown->lastCheckedLabel()->isVisibleTo(shown));
    EXPECT_TRUE(shown->lastCheckedLabel()->text().startsWith(QStringLiteral("Last checked: ")));

    EXPECT_TRUE(shown->automaticToggle()->isChecked());
    // Turning the toggle off is written to the standard defaults file under the key read below.
    shown->automaticToggle()->click();
    EXPECT_FALSE(updates->automaticChecks());
    EXPECT_EQ(Defaults(Defaults::standard().filePath()).boolValue(QStringLiteral("VeskKit.updates.automatic")), false);

    // Return now fires Close, the default button when no release is known.
    QTest::keyClick(shown, Qt::Key_Return);  // Close
    EXPECT_FALSE(UpdateWindow::current()->isVisible());
}

// Empty notes hide the box. Short notes fit below maxTextHeight with no scrolling. Thirty lines
// cap the height at maxTextHeight and scroll. notes() keeps the markup as plain text.
TEST_F(UpdateViews, ReleaseNotes)
{
    UpdateView* shown = view();
    release.notes.clear();
    UpdateManagerTestAccess::setAvailable(*updates, release);
    EXPECT_FALSE(shown->notesBox()->isVisibleTo(shown));

    release.notes = QStringLiteral("Kurz.");
    UpdateManagerTestAccess::setAvailable(*updates, release);
    // Lets the layout settle before heights and scroll ranges are read.
    QApplication::processEvents();
    EXPECT_TRUE(shown->notesBox()->isVisibleTo(shown));
    EXPECT_LT(shown->notesBox()->textView()->height(), UpdateNotesBox::maxTextHeight);
    EXPECT_EQ(shown->notesBox()->textView()->verticalScrollBar()->maximum(), 0);

    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines.append(QStringLiteral("<b>Punkt %1</b>: besser.").arg(i));
    release.notes = lines.join(QLatin1Char('\n'));
    UpdateManagerTestAccess::setAvailable(*updates, release);
    QApplication::processEvents();
    EXPECT_EQ(shown->notesBox()->textView()->height(), UpdateNotesBox::maxTextHeight);
    EXPECT_GT(shown->notesBox()->textView()->verticalScrollBar()->maximum(), 0) << "long notes scroll";
    EXPECT_EQ(shown->notesBox()->notes(), release.notes) << "markup stays text";
}

// The badge shows only while a release is known. Its tooltip escapes markup in the version.
// Clicking it opens the window and starts one check, and when that check finds nothing the badge
// hides again.
TEST_F(UpdateViews, BadgeShowsWhileAReleaseIsKnownAndOpensTheWindow)
{
    server.setAnswer({404, "", {}});
    QWidget holder;
    // The holder owns the badge and deletes it at the end of the test.
    UpdateBadge& badge = *new UpdateBadge(*updates, &holder);
    holder.show();
    EXPECT_FALSE(badge.isVisible());
    EXPECT_FALSE(badge.hasContent());

    UpdateManifest hostile = release;
    hostile.version = QStringLiteral("<b>1.3</b>");
    UpdateManagerTestAccess::setAvailable(*updates, hostile);
    EXPECT_TRUE(badge.isVisible());
    EXPECT_EQ(badge.text(), QStringLiteral("Update available"));
    EXPECT_EQ(badge.symbolName(), QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("PellVesk &lt;b&gt;1.3&lt;/b&gt; (12) is available"));

    // Taken before the click, so the wait below sees exactly one new query.
    const int queries = server.queryCount();
    badge.click();
    EXPECT_TRUE(UpdateWindow::current() && UpdateWindow::current()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return server.queryCount() == queries + 1; }));
    // The check found nothing newer: the badge goes.
    ASSERT_TRUE(waitUntil([&] { return updates->state() == UpdateState::upToDate(); }));
    EXPECT_FALSE(badge.isVisible());
}

// A result file reading "exchange" in the work folder stands for a failed swap. The next manager
// turns it into a message and deletes the folder. It asks for the release again and requests the
// window once.
TEST_F(UpdateViews, ASwapThatFailedIsSaidAtTheNextStartAndTheReleaseOfferedAgain)
{
    // What the swap script leaves when its exchange failed.
    const QString work = UpdateWorkFolder::create();
    QFile result(work + QLatin1Char('/') + SwapScript::resultFileName());
    ASSERT_TRUE(result.open(QIODevice::WriteOnly));
    result.write("exchange\n");
    result.close();
    // The server offers the release, so the repeated check finds it.
    serve(release);

    // The restarted program makes its updater.
    updates.reset();
    updates = manager();
    int requests = 0;
    // Connected after construction, so a count of 1 shows the request is made later, not inside
    // the constructor.
    QObject::connect(updates.get(), &UpdateManager::windowRequested, updates.get(), [&] { ++requests; });
    const QString said = QStringLiteral(
        "The update could not be installed: The new version could not be put in place of "
        "the installed one. The previous version stays installed.");
    EXPECT_EQ(updates->swapFailure(), said);
    EXPECT_FALSE(QFileInfo::exists(work)) << "the outcome is taken once";
    // Waits up to 10000 ms for the server to answer.
    ASSERT_TRUE(waitUntil([&] { return updates->available().has_value(); }, 10000)) << "the release is asked for again";
    EXPECT_EQ(requests, 1) << "the window comes up by itself";
    UpdateView* shown = view();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->swapFailureLabel()->isVisibleTo(shown));
    EXPECT_EQ(shown->swapFailureLabel()->text(), said);
    EXPECT_EQ(buttonTitles(shown), (QStringList{QStringLiteral("Later"), QStringLiteral("Update now")}));

    // The next attempt starts without it.
    auto installation = updates->install();
    // Once the state leaves available, the old swap message is cleared from both the manager and
    // the view.
    ASSERT_TRUE(waitUntil([&] { return !updates->state().is(UpdateState::Case::available); }));
    EXPECT_EQ(updates->swapFailure(), QString());
    EXPECT_FALSE(shown->swapFailureLabel()->isVisibleTo(shown));
    // Cancels the started download and waits for the failed state before the manager is replaced.
    updates->cancelDownload();
    waitUntil([&] { return updates->state().is(UpdateState::Case::failed); });

    // A start after a swap that went through says nothing.
    updates.reset();
    updates = manager();
    EXPECT_EQ(updates->swapFailure(), QString());
}
