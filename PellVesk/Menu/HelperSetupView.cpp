/*
 * Builds the fixed-width setup panel and keeps its texts in step with the manager. The constructor
 * lays out the icon, title, explanation, a note on tunnels that stay up, the setup button, a
 * divider and a quit button, then ties four manager signals to refresh(). refresh() asks
 * SetupProgress what state the helper is in and takes the title, explanation and note from the
 * static text functions, which need no view and so can be called on their own. Both buttons only
 * forward their clicks to the view's signals.
 */
#include "HelperSetupView.h"

#include "Divider.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "SetupProgress.h"
#include "ProminentButton.h"
#include "ToneLabel.h"
#include "TunnelManager.h"
#include "VeskAppIcon.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

HelperSetupView::HelperSetupView(TunnelManager* tunnelManager, QWidget* parent)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
{
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    column->addWidget(new VeskAppIcon(72, this), 0, Qt::AlignHCenter);

    // Starts on the first-install text; the refresh() at the end of the constructor replaces it
    // with the current state's text.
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
    // The panel's width less both side margins, so the wrapped text gets a known width and height.
    text->setFixedWidth(380 - 2 * 24);
    column->addWidget(text);

    // Starts empty; refresh() fills it and keeps it hidden while it stays empty.
    m_tunnelsStayUp = new ToneLabel({}, Tone::Primary, this);
    m_tunnelsStayUp->setObjectName(QStringLiteral("tunnelsStayUp"));
    m_tunnelsStayUp->setFont(PaletteStyle::font(TextStyle::Caption));
    m_tunnelsStayUp->setWordWrap(true);
    m_tunnelsStayUp->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_tunnelsStayUp->setFixedWidth(380 - 2 * 24);
    column->addWidget(m_tunnelsStayUp);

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

    // Each of these signals can change what refresh() shows: whether the helper is installed,
    // whether it refuses this account, whether it has been checked, and which tunnels are active.
    // Without a manager, nothing is connected and the view keeps the missing-helper texts.
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperInstalledChanged, this, &HelperSetupView::refresh);
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperRefusesThisUserChanged, this, &HelperSetupView::refresh);
    // Whether the helper stopped is known only once the manager has looked.
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperCheckedChanged, this, &HelperSetupView::refresh);
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, &HelperSetupView::refresh);
    refresh();
}

TunnelManager* HelperSetupView::tunnelManager() const
{
    return m_tunnelManager;
}

QString HelperSetupView::titleText(bool helperStopped)
{
    return helperStopped ? QStringLiteral("Der Helfer läuft nicht mehr") : QStringLiteral("PellVesk einrichten");
}

QString HelperSetupView::explanationText(bool helperStopped, bool helperRefusesThisUser)
{
    // Refusal is tested first, so it wins when both flags are true.
    if (helperRefusesThisUser)
        return QStringLiteral(
            "Der Helfer ist für ein anderes Benutzerkonto eingerichtet. Der Einrichtungsassistent "
            "richtet ihn auch für dieses Konto ein – das andere Konto behält ihn.");
    if (helperStopped)
        return QStringLiteral(
            "Der Helfer für die Netzwerkrechte ist eingerichtet, hat aber aufgehört zu laufen. "
            "„Einrichtungsassistent öffnen“ und dort „Helfer wieder starten“ startet ihn neu – "
            "ohne Terminal.");
    return QStringLiteral(
        "PellVesk braucht die WireGuard-Werkzeuge und einen kleinen Helfer für die Netzwerkrechte. "
        "Der Einrichtungsassistent installiert beides – ohne Terminal.");
}

QString HelperSetupView::tunnelsStayUpText(const QStringList& names)
{
    // No names gives an empty string, which refresh() takes as its cue to hide the note.
    if (names.isEmpty())
        return {};
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("„") + name + QStringLiteral("“");
    if (quoted.size() == 1)
        return QStringLiteral("Der Tunnel ") + quoted.first()
               + QStringLiteral(
                   " war verbunden und bleibt es. Ein- und ausschalten lässt er sich erst wieder, wenn der "
                   "Helfer läuft.");
    // For three names a, b and c, takeLast leaves „a“, „b“ joined by a comma, followed by "und"
    // and „c“. Two names give „a“ und „b“.
    const QString last = quoted.takeLast();
    return QStringLiteral("Die Tunnel ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last
           + QStringLiteral(
               " waren verbunden und bleiben es. Ein- und ausschalten lassen sie sich erst wieder, wenn "
               "der Helfer läuft.");
}

QStringList HelperSetupView::tunnelsUp(const TunnelManager& manager)
{
    // The rows keep what the last status said: a helper that stopped said
    // nothing since, and its tunnels run on without it.
    QStringList names;
    for (const Tunnel& tunnel : manager.tunnels()) {
        // Only isActive is tested, not the connection status, so an active tunnel that never
        // connected is named too.
        if (tunnel.isActive)
            names << tunnel.id;
    }
    return names;
}

QString HelperSetupView::shownTitle() const
{
    return m_title->text();
}

QString HelperSetupView::shownTunnelsStayUp() const
{
    // A hidden label reports an empty string even if it still holds text.
    return m_tunnelsStayUp->isHidden() ? QString() : m_tunnelsStayUp->text();
}

QString HelperSetupView::shownExplanation() const
{
    return m_explanation->text();
}

void HelperSetupView::refresh()
{
    // A helper that was installed and stopped is no first-time setup; one of
    // another account is set up for this one too. The assistant's pages and
    // its step list say the same of it.
    const SetupProgress::Helper helper =
        m_tunnelManager ? SetupProgress::helperOf(*m_tunnelManager) : SetupProgress::Helper::missing;
    const bool stopped = helper == SetupProgress::Helper::stopped;
    m_title->setText(titleText(stopped));
    m_explanation->setText(explanationText(stopped, helper == SetupProgress::Helper::otherAccount));
    // Only a stopped helper lists its tunnels; in every other state the note is emptied and then
    // hidden.
    const QString stayUp = stopped ? tunnelsStayUpText(tunnelsUp(*m_tunnelManager)) : QString();
    m_tunnelsStayUp->setText(stayUp);
    m_tunnelsStayUp->setHidden(stayUp.isEmpty());
}
