/*
 * Opens each window of the menu program in the light and in the dark palette, grabs it, and
 * collects every text whose contrast against its background is under 4.5:1. It checks again after
 * the application palette flips while the window stays open. The EveryWindow fixture owns the
 * servers, managers and windows the test needs. Its measure lets pending layout finish, saves a
 * screenshot and appends findings to problems, which is compared with an empty string only at the
 * end, so a single run lists every failure. A second test grabs the support form's one-line fields
 * after a live switch and after opening directly in that look, and requires identical images.
 */
#include "ActionButton.h"
#include "AppFixture.h"
#include "Appearance.h"
#include "DeskServer.h"
#include "ErrorReporter/ErrorReporterTesting.h"
#include "MenuPanel.h"
#include "PlainButton.h"
#include "ReadabilityCheck.h"
#include "SetupUITestSupport.h"
#include "SetupWizard.h"
#include "StepList.h"
#include "StepListRow.h"
#include "TunnelsStep.h"
#include "UpdateTestSupport.h"

#include "Mnemonics.h"
#include "support/NewRequestForm.h"
#include "support/SupportManager.h"
#include "support/SupportStore.h"
#include "support/SupportView.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// The step list paints its titles beside their marks: only the title's area counts.
std::optional<TextArea> stepTitle(const QWidget* w)
{
    // Only a StepListRow yields an area, its text with the rectangle from textRect(); every other
    // widget gives nullopt.
    if (const auto* row = qobject_cast<const StepListRow*>(w))
        return TextArea{row->text(), row->textRect()};
    return std::nullopt;
}

QPalette look(bool dark)
{
    return dark ? darkPalette() : lightPalette();
}

// The names used in screenshot file names and in trace messages.
const char* lookName(bool dark)
{
    return dark ? "dark" : "light";
}

// Buttons that show a symbol and no title, with nothing to say what they do.
QStringList silentButtons(const QWidget* root)
{
    // Each entry reads as class name, '#', object name, for example "PlainButton#close"; an empty
    // list means no silent button.
    QStringList found;
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const auto* plain = qobject_cast<const PlainButton*>(button);
        const auto* action = qobject_cast<const ActionButton*>(button);
        // A button counts as symbol-only when it is a PlainButton with a non-empty symbol name or
        // an ActionButton whose symbol() is set; any other QAbstractButton kind is never reported.
        const bool symbolOnly = (plain && !plain->symbolName().isEmpty()) || (action && action->symbol());
        // It is reported only if it is visible and empty twice: its text as Mnemonics::shown
        // renders it, trimmed, and its tooltip, trimmed.
        if (symbolOnly && button->isVisible() && Mnemonics::shown(button->text()).trimmed().isEmpty()
            && button->toolTip().trimmed().isEmpty())
            found << QString::fromLatin1(button->metaObject()->className()) + QLatin1Char('#') + button->objectName();
    }
    // Buttons are found with findChildren, so nested buttons at any depth under root are included.
    return found;
}

}  // namespace

// Every window the program opens, in light and dark, before and after the
// desktop switches between them while the window is open: each text holds
// 4.5:1 against what it lies on, measured from a grab of its window.
class EveryWindow : public AppFixture {
protected:
    // The base fixture is set up first. The application palette is saved before anything changes
    // it, because the tests set palettes application-wide and TearDown restores this one.
    void SetUp() override
    {
        AppFixture::SetUp();
        m_old = QApplication::palette();
        // Every update query gets a 404 answer unless a test sets another.
        server.setAnswer({404, "", {}});
        updates =
            UpdateManagerTestAccess::make(testConfiguration(server.base(), key.publicKeyText()), Bundle::main(), {});
        // The support manager is pointed at the local desk server's URL, with the production
        // public key.
        support = std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                    KitConfiguration::productionPublicKey()));
    }

    // The update window and the kept windows go before the managers they show. The palette is
    // restored before the base fixture tears down.
    void TearDown() override
    {
        closeUpdateWindow();
        windows.clear();
        support.reset();
        updates.reset();
        withoutHelper.reset();
        QApplication::setPalette(m_old);
        AppFixture::TearDown();
    }

    // Every text of `window` that a reader would miss, named with where it was seen.
    void measure(QWidget* window, const QString& where)
    {
        // Lets pending events run, then delivers queued layout requests up to twelve times,
        // because laying out one widget can post a new request for its parent. The grab then shows
        // the settled geometry.
        settle(30);
        for (int pass = 0; pass < 12; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Each grab is saved under the given name, for example every-window-panel-dark.png, so a
        // finding can be checked by eye.
        window->grab().save(testOutputPath(QStringLiteral("every-window-%1.png").arg(where)));
        // Each finding gets the where-name as its prefix, so the findings of all windows and looks
        // can sit in one list.
        for (const QString& problem : lowContrastTexts(window, 4.5, stepTitle))
            problems << where + QStringLiteral(": ") + problem;
    }

    void switchTo(bool dark)
    {
        // Sets the palette while the windows stay open, which is the live switch the tests are
        // about, and then lets the change take effect.
        QApplication::setPalette(look(dark));
        settle(30);
    }

    // The desk holds one answered ticket of this machine.
    void rememberTicket()
    {
        // The ticket is first made on the desk server. Its id and token then go to the front of
        // the locally stored ticket list for the same app key the fixture's support manager uses.
        // The id is kept in ticket for later setSelection calls.
        const DeskServer::Made made = desk.addTicket(
            "Tunnel hängt nach dem Aufwachen", "answered",
            json::array({DeskServer::message("m1", false, "Nach dem Ruhezustand verbindet sich der Tunnel nicht."),
                         DeskServer::message("m2", true, "Danke, wir sehen uns das an.")}));
        const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
        SupportStore::Data data = store.load();
        data.tickets.prepend({QString::fromStdString(made.id), QString::fromStdString(made.token)});
        store.save(data);
        ticket = QString::fromStdString(made.id);
    }

    // Declared first, so it is constructed before and destroyed after every other member.
    ScopedKitLanguage language{"de"};
    UpdateServer server;
    TestSigningKey key;
    DeskServer desk;
    std::unique_ptr<UpdateManager> updates;
    std::unique_ptr<SupportManager> support;
    // Created by the test from options(false); it backs the helper screen and the wizard pages
    // that run without a helper.
    std::unique_ptr<TunnelManager> withoutHelper;
    std::vector<std::unique_ptr<QWidget>> windows;
    QString ticket;
    // Collects every finding across windows, pages and looks; it is checked once, at the end of
    // the test.
    QStringList problems;

private:
    QPalette m_old;
};

TEST_F(EveryWindow, EveryTextHoldsItsContrastInLightAndDarkThroughALiveSwitch)
{
    // Two configurations with one brought up, so the panel shows an active row and an inactive
    // one.
    addConfig(QStringLiteral("buero"));
    addConfig(QStringLiteral("zuhause"));
    start();
    bringUp(QStringLiteral("buero"));
    withoutHelper = std::make_unique<TunnelManager>(options(false));
    rememberTicket();
    // Loads the remembered ticket before any window opens, so the support window has a
    // conversation to show.
    QCoro::waitFor(support->refresh(false));
    // Configures the error reporter with the same desk and support manager; the crash prompt at
    // the end of each look goes through it, and it is unconfigured after the loop.
    ErrorReporterTesting::configure(
        KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(), KitConfiguration::productionPublicKey()),
        support.get());

    // Each look runs in full: the windows open in it, are measured, and are measured again after a
    // switch to the other look.
    for (const bool dark : {false, true}) {
        const QString first = QString::fromLatin1(lookName(dark));
        const QString then = QString::fromLatin1(lookName(!dark));
        QApplication::setPalette(look(dark));
        windows.clear();

        // The panel, the helper screen, the support window with its form and
        // with a conversation, and the update window with a release.
        auto panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window, nullptr);
        // The same panel class over the manager without a helper gives the helper screen.
        auto helperScreen = std::make_unique<MenuPanel>(withoutHelper.get(), MenuPanel::Mode::window, nullptr);
        auto form = std::make_unique<SupportView>(support.get());
        // An empty selection gives the new-request form; the conversation is shown later by
        // selecting the ticket.
        support->setSelection({});
        for (QWidget* w : {static_cast<QWidget*>(panel.get()), static_cast<QWidget*>(helperScreen.get()),
                           static_cast<QWidget*>(form.get())}) {
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        // Resized after showing; 820x600 is also the size the field test uses.
        form->resize(820, 600);
        // Makes a release available and sets the state to available without any network check, so
        // the update window shows a release.
        UpdateManagerTestAccess::setAvailable(*updates,
                                              sampleManifest(QUrl(QStringLiteral("https://x.example/u.zip"))));
        UpdateManagerTestAccess::setState(*updates, UpdateState::available());
        presentUpdateWindow(*updates);
        // The update window is reached only through UpdateWindow::current(); ASSERT stops this
        // look if it did not open.
        QWidget* updateWindow = UpdateWindow::current();
        ASSERT_TRUE(updateWindow);

        const std::vector<std::pair<QString, QWidget*>> kept{{QStringLiteral("panel"), panel.get()},
                                                             {QStringLiteral("helper-screen"), helperScreen.get()},
                                                             {QStringLiteral("support-form"), form.get()},
                                                             {QStringLiteral("update"), updateWindow}};
        // First pass: each window is measured in the look it opened in.
        for (const auto& [name, w] : kept)
            measure(w, name + QLatin1Char('-') + first);
        // The panel is left out of the silent-button check; the other kept windows and every setup
        // page are checked.
        for (const auto& [name, w] : kept)
            if (name != QLatin1String("panel"))
                for (const QString& button : silentButtons(w))
                    problems << name + QStringLiteral(": no title and no tooltip: ") + button;
        // The support window is measured again with the ticket selected. It is then put back on
        // the form before the switch, so the switched pass also starts from the form.
        support->setSelection(ticket);
        measure(form.get(), QStringLiteral("support-conversation-") + first);
        support->setSelection({});
        switchTo(!dark);
        for (const auto& [name, w] : kept)
            measure(w, name + QStringLiteral("-switched-to-") + then);
        support->setSelection(ticket);
        measure(form.get(), QStringLiteral("support-conversation-switched-to-") + then);
        support->setSelection({});
        // The update window is closed before the palette goes back, so the next look opens a fresh
        // one.
        closeUpdateWindow();
        // Restores this look before the assistant pages, each of which opens a fresh wizard.
        QApplication::setPalette(look(dark));

        // The assistant, page by page, each state with its own texts.
        struct Page {
            const char* name;
            bool toolsThere;
            bool helperThere;
            SetupStep step;
            bool onboarding;
        };
        for (const Page& page : {Page{"welcome", false, false, SetupStep::welcome, true},
                                 Page{"wireguard-all-there", true, false, SetupStep::wireguard, false},
                                 Page{"wireguard-missing", false, false, SetupStep::wireguard, false},
                                 Page{"helper-running", true, true, SetupStep::helper, false},
                                 Page{"helper-missing", true, false, SetupStep::helper, false},
                                 Page{"tunnels-form", true, true, SetupStep::tunnels, false},
                                 Page{"done", true, true, SetupStep::done, false}}) {
            SCOPED_TRACE(page.name);
            // Set again on every page, because the previous page ended switched to the other look.
            QApplication::setPalette(look(dark));
            FakeMachine machine = FakeMachine::withTools(page.toolsThere, page.toolsThere);
            SetupModel model(machine.environment());
            model.setOnboarding(page.onboarding);
            model.setStep(page.step);
            // A stack object, destroyed at the end of each page; its model and fake machine live
            // just as long.
            SetupWizard wizard(&model, page.helperThere ? manager.get() : withoutHelper.get());
            wizard.setFixedSize(SetupWizard::windowWidth, SetupWizard::windowHeight);
            // Qualified, so QWidget's show is called even if SetupWizard declares a show of its
            // own.
            wizard.QWidget::show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
            // On the tunnels page the new-tunnel form is opened first, so its fields are measured
            // too.
            if (auto* tunnels = qobject_cast<TunnelsStep*>(wizard.page()))
                tunnels->newTunnelButton()->click();
            const QString name = QStringLiteral("setup-") + QLatin1String(page.name);
            measure(&wizard, name + QLatin1Char('-') + first);
            for (const QString& button : silentButtons(&wizard))
                problems << name + QStringLiteral(": no title and no tooltip: ") + button;
            switchTo(!dark);
            measure(&wizard, name + QStringLiteral("-switched-to-") + then);
            wizard.hide();
            machine.finishAll();
        }

        // The crash prompt, a window of its own while it is up.
        QApplication::setPalette(look(dark));
        // The box exists only while the prompt runs, so both measurements happen inside the answer
        // hook. Returning 1 answers the prompt, and the hook is cleared once showCrashPrompt has
        // finished.
        ErrorReporter::setPromptAnswerForTesting([&](QMessageBox& box) {
            measure(&box, QStringLiteral("crash-prompt-") + first);
            switchTo(!dark);
            measure(&box, QStringLiteral("crash-prompt-switched-to-") + then);
            return 1;
        });
        QCoro::waitFor(ErrorReporter::showCrashPrompt());
        ErrorReporter::setPromptAnswerForTesting({});
    }
    ErrorReporterTesting::unconfigure();
    // Comparing the joined list with an empty string prints every finding, one per line, in the
    // failure message.
    EXPECT_EQ(problems.join(QLatin1Char('\n')).toStdString(), "");
}

// The support window's one-line fields look, after the desktop switched
// between light and dark, as they look in a window opened in that look.
TEST_F(EveryWindow, FieldsKeepTheirFramesThroughALiveSwitch)
{
    // Shows the view at 820x600, clears focus, and grabs the subject field and the child named
    // "email". A view without a form yields no images and a missing field is skipped; the size
    // checks below catch both cases.
    const auto fieldShots = [&](SupportView& view) {
        view.resize(820, 600);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle(30);
        // No caret in either grab.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        settle(10);
        NewRequestForm* form = view.form();
        std::vector<QImage> shots;
        if (!form)
            return shots;
        for (QWidget* field : {static_cast<QWidget*>(form->subjectField()), view.findChild<QWidget*>("email")})
            if (field)
                shots.push_back(field->grab().toImage());
        return shots;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(lookName(dark));
        // The view first opens in the opposite look. Its first grabs are thrown away: they only
        // show it and let it settle there before the switch.
        QApplication::setPalette(look(!dark));
        SupportView switched(support.get());
        fieldShots(switched);
        switchTo(dark);
        const std::vector<QImage> afterSwitch = fieldShots(switched);
        // A view opened directly in the switched look is the reference.
        SupportView fresh(support.get());
        const std::vector<QImage> opened = fieldShots(fresh);
        ASSERT_EQ(afterSwitch.size(), 2u);
        ASSERT_EQ(opened.size(), 2u);
        for (size_t i = 0; i < opened.size(); ++i) {
            afterSwitch[i].save(
                testOutputPath(QStringLiteral("field-%1-after-switch-%2.png").arg(i).arg(lookName(dark))));
            opened[i].save(testOutputPath(QStringLiteral("field-%1-opened-%2.png").arg(i).arg(lookName(dark))));
            // The images must be identical pixel for pixel; both are saved first, so a mismatch
            // can be compared by eye.
            EXPECT_EQ(afterSwitch[i], opened[i]) << "field " << i;
        }
    }
}
