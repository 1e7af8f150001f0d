/*
 * Builds the welcome page as one vertical column: app icon, greeting row with tagline, wrapped
 * introduction, a centred row of feature chips, the two action buttons, and a full-width footer.
 * The two callbacks are stored and run from the buttons' clicked signals. Either callback may be
 * empty, and then its button's click does nothing. The introduction text is a static function, so
 * it can be read without building the page.
 */
#include "WelcomeView.h"
#include "PaletteStyle.h"

#include "FeatureChip.h"
#include "ActionButton.h"
#include "ToneLabel.h"
#include "VeskAppIcon.h"
#include "VeskFooter.h"
#include "WelcomeGreetingRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

WelcomeView::WelcomeView(std::function<void()> start, std::function<void()> skip, QWidget* parent)
    : QWidget(parent)
    , m_startAction(std::move(start))
    , m_skipAction(std::move(skip))
    , m_start(new ActionButton(QStringLiteral("Einrichtung starten"), ActionButton::Kind::Prominent,
                               ActionButton::Size::Large))
    , m_skip(new ActionButton(QStringLiteral("Selbst einrichten"), ActionButton::Kind::Standard,
                              ActionButton::Size::Large))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // 22 between the blocks; the greeting and tagline sit closer, 6 apart, inside their own nested
    // layout.
    layout->setSpacing(22);

    // Equal stretches above and below keep the block in the middle of the window.
    layout->addStretch(1);
    layout->addWidget(new VeskAppIcon(112), 0, Qt::AlignHCenter);

    auto* greeting = new QVBoxLayout;
    greeting->setSpacing(6);
    greeting->addWidget(new WelcomeGreetingRow, 0, Qt::AlignHCenter);
    auto* tagline = new ToneLabel(QStringLiteral("Alle Tunnel gleichzeitig."), PaletteStyle::Tone::Secondary);
    tagline->setFont(PaletteStyle::systemFont(17, QFont::Medium));
    greeting->addWidget(tagline, 0, Qt::AlignHCenter);
    layout->addLayout(greeting);

    auto* intro = new ToneLabel(introductionText(), PaletteStyle::Tone::Secondary);
    intro->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    // Wrapped within 560 points; a label placed with an alignment gets no
    // height-for-width from the layout, so it is given its wrapped height here.
    intro->setFixedWidth(560);
    intro->setMinimumHeight(intro->heightForWidth(560));
    intro->setObjectName(QStringLiteral("introduction"));
    layout->addWidget(intro, 0, Qt::AlignHCenter);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    chips->addStretch(1);
    // Each chip's title is read as UTF-8, since one title holds a non-ASCII dot, and its symbol
    // name as Latin-1.
    const std::pair<const char*, const char*> features[] = {
        {"Import", "square.and.arrow.down"},
        {"Ein · Aus", "switch.2"},
        {"Status", "antenna.radiowaves.left.and.right"},
        {"Neustart", "arrow.clockwise"},
    };
    for (const auto& [title, symbol] : features)
        chips->addWidget(new FeatureChip(QString::fromLatin1(symbol), QString::fromUtf8(title)));
    chips->addStretch(1);
    layout->addLayout(chips);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addStretch(1);
    // Skip is added before start, so the prominent start button sits on the right of the pair; the
    // stretches on both sides centre the two.
    buttons->addWidget(m_skip);
    buttons->addWidget(m_start);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    layout->addStretch(1);
    // A fixed 14 after the lower stretch keeps the footer apart from the buttons even when both
    // stretches shrink to nothing.
    layout->addSpacing(14);
    // The footer spans the page: given an alignment, the layout would shrink
    // it to its own width and centre it.
    m_footer = new VeskFooter;
    layout->addWidget(m_footer);

    connect(m_start, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a page built without an action ignores the
        // click instead.
        if (m_startAction)
            m_startAction();
    });
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_skipAction)
            m_skipAction();
    });
}

QString WelcomeView::introductionText()
{
    return QStringLiteral(
        "PellVesk schaltet deine WireGuard-Tunnel aus der Leiste deines Desktops ein und aus – auch mehrere "
        "gleichzeitig, jeden mit seinem eigenen Schalter. Was WireGuard dafür braucht, richtet PellVesk jetzt für "
        "dich ein: ohne Terminal, nur mit deinem Passwort.");
}
