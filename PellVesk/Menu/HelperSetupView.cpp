#include "HelperSetupView.h"

#include "Divider.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "ProminentButton.h"
#include "ToneLabel.h"
#include "TunnelManager.h"
#include "VeskAppIcon.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

HelperSetupView::HelperSetupView(TunnelManager* tunnelManager, QWidget* parent)
    : QWidget(parent), m_tunnelManager(tunnelManager)
{
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    column->addWidget(new VeskAppIcon(72, this), 0, Qt::AlignHCenter);

    auto* title = new ToneLabel(titleText(false), Tone::Primary, this);
    m_title = title;
    title->setObjectName(QStringLiteral("title"));
    title->setFont(PaletteStyle::font(TextStyle::Headline));
    column->addWidget(title, 0, Qt::AlignHCenter);

    auto* text = new ToneLabel(explanationText(false), Tone::Secondary, this);
    m_explanation = text;
    text->setObjectName(QStringLiteral("explanation"));
    text->setFont(PaletteStyle::font(TextStyle::Caption));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setFixedWidth(380 - 2 * 24);
    column->addWidget(text);

    m_setup = new ProminentButton(QStringLiteral("Einrichtungsassistent öffnen"), this);
    m_setup->setObjectName(QStringLiteral("setup"));
    connect(m_setup, &QAbstractButton::clicked, this, &HelperSetupView::setupAssistantRequested);
    column->addWidget(m_setup, 0, Qt::AlignHCenter);

    column->addWidget(new Divider(this));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_quit = new PlainButton(QStringLiteral("Beenden"), this);
    m_quit->setObjectName(QStringLiteral("quit"));
    m_quit->setFont(PaletteStyle::font(TextStyle::Caption));
    m_quit->setHoverHighlight(true);
    connect(m_quit, &QAbstractButton::clicked, this, &HelperSetupView::terminateRequested);
    bottom->addWidget(m_quit);
    column->addLayout(bottom);

    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperInstalledChanged, this, &HelperSetupView::refresh);
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperRefusesThisUserChanged, this, &HelperSetupView::refresh);
    // Whether the helper stopped is known only once the manager has looked.
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperCheckedChanged, this, &HelperSetupView::refresh);
    refresh();
}

TunnelManager* HelperSetupView::tunnelManager() const { return m_tunnelManager; }

QString HelperSetupView::titleText(bool helperStopped)
{
    return helperStopped ? QStringLiteral("Der Helfer läuft nicht mehr") : QStringLiteral("PellVesk einrichten");
}

QString HelperSetupView::explanationText(bool helperStopped, bool helperRefusesThisUser)
{
    if (helperRefusesThisUser)
        return QStringLiteral("Der Helfer ist für ein anderes Benutzerkonto eingerichtet. Der Einrichtungsassistent "
                              "richtet ihn auch für dieses Konto ein – das andere Konto behält ihn.");
    if (helperStopped)
        return QStringLiteral("Der Helfer für die Netzwerkrechte ist eingerichtet, hat aber aufgehört zu laufen. "
                              "„Einrichtungsassistent öffnen“ und dort „Helfer wieder starten“ startet ihn neu – "
                              "ohne Terminal.");
    return QStringLiteral("PellVesk braucht die WireGuard-Werkzeuge und einen kleinen Helfer für die Netzwerkrechte. "
                          "Der Einrichtungsassistent installiert beides – ohne Terminal.");
}

QString HelperSetupView::shownTitle() const { return m_title->text(); }

QString HelperSetupView::shownExplanation() const { return m_explanation->text(); }

void HelperSetupView::refresh()
{
    // A helper that was installed and stopped is no first-time setup; one of
    // another account is set up for this one too.
    const bool stopped = m_tunnelManager && m_tunnelManager->helperStopped();
    const bool refused = m_tunnelManager && m_tunnelManager->helperRefusesThisUser();
    m_title->setText(titleText(stopped));
    m_explanation->setText(explanationText(stopped, refused));
}
