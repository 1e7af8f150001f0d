/*
 * Checks that open windows follow a light/dark palette switch at runtime. The fixture starts from
 * the light palette, builds a support manager against a fake desk server, and on teardown destroys
 * the panel, the support window and the manager before restoring the palette that was there
 * before. One test brings up a tunnel with an error banner and opens a six-message conversation,
 * then switches themes three times and checks both contrast and exact text colours. Another test
 * delivers the palette event to a text before its parent changes. A third measures the contrast of
 * the login checkbox's edge against the window colour.
 */
#include "AppFixture.h"
#include "Appearance.h"
#include "ContentView.h"
#include "MenuFooter.h"
#include "DeskServer.h"
#include "ErrorBanner.h"
#include "MenuPanel.h"
#include "ReadabilityCheck.h"
#include "ScopedKitLanguage.h"
#include "SelectableText.h"

#include "KitConfiguration.h"
#include "support/MessageBubble.h"
#include "support/SupportManager.h"
#include "support/SupportStore.h"
#include "support/SupportView.h"
#include "support/TicketConversation.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QTest>

using nlohmann::json;

// The desktop switched between light and dark while the windows are open:
// every text takes the new colours, however Qt orders the palette events.
class ThemeSwitch : public AppFixture {
protected:
    // Saves the current palette before switching to light, so TearDown can restore it.
    void SetUp() override
    {
        AppFixture::SetUp();
        m_old = QApplication::palette();
        QApplication::setPalette(lightPalette());
        support = std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                    KitConfiguration::productionPublicKey()));
    }

    // The panel is built on the fixture's tunnel manager, so it and the other widgets are
    // destroyed before the palette is restored and before AppFixture tears down.
    void TearDown() override
    {
        panel.reset();
        window.reset();
        support.reset();
        QApplication::setPalette(m_old);
        AppFixture::TearDown();
    }

    std::string remember(const DeskServer::Made& made) const
    {
        const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
        SupportStore::Data data = store.load();
        data.tickets.prepend({QString::fromStdString(made.id), QString::fromStdString(made.token)});
        store.save(data);
        return made.id;
    }

    ScopedKitLanguage language{"de"};
    DeskServer desk;
    std::unique_ptr<SupportManager> support;
    std::unique_ptr<MenuPanel> panel;
    std::unique_ptr<SupportView> window;

private:
    QPalette m_old;
};

TEST_F(ThemeSwitch, EveryTextStaysReadableThroughThreeSwitches)
{
    addConfig(QStringLiteral("home"));
    start();
    bringUp(QStringLiteral("home"));
    // Setting the error message makes the content view's error banner visible, which the test
    // asserts before switching.
    manager->setErrorMessage(QStringLiteral("wg-quick: `home' already exists – die Schnittstelle ist schon da"));

    // Six messages, with odd indices flagged true, so the conversation alternates between the two
    // kinds of bubble.
    json messages = json::array();
    for (int i = 0; i < 6; ++i)
        messages.push_back(DeskServer::message(
            "m" + std::to_string(i), i % 2 == 1,
            "Nachricht " + std::to_string(i) + ": nach dem Ruhezustand verbindet sich der Tunnel nicht mehr."));
    const std::string id = remember(desk.addTicket("Tunnel hängt nach dem Aufwachen", "answered", messages));
    QCoro::waitFor(support->refresh(false));
    support->setSelection(QString::fromStdString(id));

    panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window, nullptr);
    panel->show();
    window = std::make_unique<SupportView>(support.get());
    window->resize(820, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle(60);
    ContentView* view = panel->contentView();
    ASSERT_TRUE(view && view->errorBanner()->isVisible());
    TicketConversation* conversation = window->conversation();
    ASSERT_TRUE(conversation);
    ASSERT_EQ(conversation->bubbles().size(), 6);

    // Dark, light, then dark again: this covers both directions and a second switch after a
    // return.
    for (const auto& [step, dark] : {std::pair{1, true}, std::pair{2, false}, std::pair{3, true}}) {
        SCOPED_TRACE(step);
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        settle(30);
        panel->grab().save(testOutputPath(QStringLiteral("theme-switch-%1-panel.png").arg(step)));
        window->grab().save(testOutputPath(QStringLiteral("theme-switch-%1-support.png").arg(step)));
        // lowContrastTexts lists every text below a 4.5:1 ratio. Joining them into one string
        // makes a failure print each offending text; an empty string means none.
        EXPECT_EQ(lowContrastTexts(panel.get(), 4.5).join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(lowContrastTexts(window.get(), 4.5).join(QLatin1Char('\n')).toStdString(), "");
        // The colours are the new theme's, not merely readable ones.
        const QColor text = PaletteStyle::primary(QApplication::palette());
        // Compares against PaletteStyle::primary of the current application palette, so a colour
        // left over from the old theme fails even if it happens to be readable.
        EXPECT_EQ(view->errorBanner()->messageText()->palette().color(QPalette::Text), text);
        for (MessageBubble* bubble : conversation->bubbles())
            EXPECT_EQ(bubble->textView()->palette().color(QPalette::Text), text);
    }
}

// Qt hands a palette change to a window's widgets in no fixed order: a text
// that hears of it before its surroundings still ends up in the new colours.
TEST_F(ThemeSwitch, TextThatHearsFirstStillEndsInTheNewColours)
{
    // Builds the nesting outer, inner, text, so the text's surroundings are two levels up.
    QWidget outer;
    auto* inner = new QWidget(&outer);
    auto* text = new SelectableText(PaletteStyle::Tone::Secondary, inner);
    text->setText(QStringLiteral("Nachricht"));
    outer.show();
    settle(10);
    // The text first, its surroundings afterwards.
    const QPalette dark = darkPalette();
    // Sends ApplicationPaletteChange straight to the text while outer still has the old palette;
    // only then does outer change.
    QEvent change(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(text, &change);
    outer.setPalette(dark);
    settle(10);
    EXPECT_EQ(text->palette().color(QPalette::Text), PaletteStyle::secondary(dark));
    // Switching back to light checks the same path in the other direction.
    outer.setPalette(lightPalette());
    settle(10);
    EXPECT_EQ(text->palette().color(QPalette::Text), PaletteStyle::secondary(lightPalette()));
}

// "Beim Login starten" in dark: the box's edge stands out from the panel.
TEST_F(ThemeSwitch, LoginBoxIsVisibleInDark)
{
    start();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::window, nullptr);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        settle(30);
        // The panel is rebuilt in each iteration, so the box is created under the palette being
        // tested.
        QCheckBox* box = panel->contentView()->footer()->loginCheckBox();
        const QImage shot = panel->grab().toImage();
        shot.save(testOutputPath(QStringLiteral("menu-login-box-%1.png").arg(dark ? "dark" : "light")));
        // The box is the square at the left end; the panel around it is the window colour.
        const QRect boxArea(box->mapTo(panel.get(), QPoint(0, 0)), QSize(box->height(), box->height()));
        const QColor window = QApplication::palette().color(QPalette::Window);
        // Starts at 1, the ratio of a colour with itself, and keeps the highest contrast of any
        // pixel in the square against the window colour. At least one pixel must reach 3:1.
        double edge = 1;
        for (int y = boxArea.top(); y <= boxArea.bottom(); ++y)
            for (int x = boxArea.left(); x <= boxArea.right(); ++x)
                edge = std::max(edge, contrastRatio(shot.pixelColor(x, y), window));
        EXPECT_GE(edge, 3.0);
        // Destroys this panel before the next iteration applies the other palette.
        panel.reset();
    }
}
