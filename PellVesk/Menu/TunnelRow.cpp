#include "TunnelRow.h"

#include "BusyIndicator.h"
#include "FormatBytes.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "StatusDot.h"
#include "Symbols.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

TunnelRow::TunnelRow(const Tunnel& tunnel, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);

    m_dot = new StatusDot(this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    m_name = new ToneLabel(QString(), Tone::Primary, this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(PaletteStyle::monospaced(TextStyle::Body, QFont::Bold));
    m_name->setElided(true);
    texts->addWidget(m_name);

    m_address = new PlainButton(QString(), this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setFont(PaletteStyle::monospaced(TextStyle::Body));
    m_address->setTone(Tone::Secondary);
    m_address->setToolTip(QStringLiteral("Klicken zum Kopieren"));
    connect(m_address, &QAbstractButton::clicked, this, [this] {
        if (m_tunnel.localAddress)
            emit copyRequested(*m_tunnel.localAddress);
    });
    texts->addWidget(m_address, 0, Qt::AlignLeft);

    m_status = new ToneLabel(QString(), Tone::Secondary, this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFont(PaletteStyle::font(TextStyle::Body));
    // The whole line, whatever the counts: where one line of the row does not
    // hold it, it goes on onto a second one (between words, never inside one).
    m_status->setWordWrap(true);
    QSizePolicy statusPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPolicy.setHeightForWidth(true);
    m_status->setSizePolicy(statusPolicy);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);

    // The spinner takes the switch's place, so the row does not shift.
    auto* slot = new QWidget(this);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_switch = new ToggleSwitch(ToggleSwitch::Look::Menu, slot);
    m_switch->setObjectName(QStringLiteral("switch"));
    connect(m_switch, &ToggleSwitch::flipRequested, this, [this] { emit toggleRequested(m_tunnel); });
    slotLayout->addWidget(m_switch, 0, Qt::AlignCenter);
    m_spinner = new BusyIndicator(16, BusyIndicator::Look::Arc, slot);
    m_spinner->setObjectName(QStringLiteral("spinner"));
    slotLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // As tall as the switch too: the row keeps its height while the (smaller)
    // spinner stands in, so the panel does not jump on every switch.
    slot->setFixedSize(m_switch->sizeHint().expandedTo(m_spinner->sizeHint()));
    row->addWidget(slot, 0, Qt::AlignVCenter);

    setTunnel(tunnel);
}

QString TunnelRow::statusText(const Tunnel& t)
{
    switch (t.connectionStatus) {
    case ConnectionStatus::connected:
        return QStringLiteral("Verbunden — ") + formatBytes(t.rxBytes) + QStringLiteral(" empfangen, ")
               + formatBytes(t.txBytes) + QStringLiteral(" gesendet");
    case ConnectionStatus::disconnected:
        return QStringLiteral("Wird geprüft…");
    case ConnectionStatus::noConnectivity:
        return QStringLiteral("Keine Verbindung — Gegenstelle antwortet nicht");
    }
    return {};
}

void TunnelRow::setTunnel(const Tunnel& t)
{
    m_tunnel = t;
    if (t.isActive && t.connectionStatus == ConnectionStatus::connected)
        m_dot->setKind(StatusDot::Kind::connected);
    else if (t.isActive && t.connectionStatus == ConnectionStatus::noConnectivity)
        m_dot->setKind(StatusDot::Kind::noConnectivity);
    else
        m_dot->setKind(StatusDot::Kind::idle);

    m_name->setText(t.id);

    const bool showAddress = t.isActive && t.localAddress.has_value();
    m_address->setText(Mnemonics::escaped(t.localAddress.value_or(QString())));
    m_address->setVisible(showAddress);

    m_status->setVisible(t.isActive);
    if (t.isActive) {
        // A count and its unit stay together on one line.
        const QString text = statusText(t);
        static const QRegularExpression figure(QStringLiteral("(\\d) (B|KB|MB|GB|TB)\\b"));
        QString shown = text;
        shown.replace(figure, QStringLiteral("\\1\u00A0\\2"));
        m_status->setText(shown);
        m_status->setToolTip(text);
        switch (t.connectionStatus) {
        case ConnectionStatus::connected:
            m_status->setTone(Tone::Green);
            break;
        case ConnectionStatus::disconnected:
            m_status->setTone(Tone::Secondary);
            break;
        case ConnectionStatus::noConnectivity:
            m_status->setTone(Tone::Orange);
            break;
        }
    }

    m_switch->setOn(t.isActive);
    m_switch->setVisible(!t.isToggling);
    m_spinner->setVisible(t.isToggling);
}

QMenu* TunnelRow::makeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(
        Symbols::pixmap(QStringLiteral("trash"), 16, PaletteStyle::color(Tone::Red, palette()), devicePixelRatioF()),
        Mnemonics::escaped(QStringLiteral("Entfernen")));
    const Tunnel copy = m_tunnel;
    connect(remove, &QAction::triggered, this, [this, copy] { emit deleteRequested(copy); });
    return menu;
}

void TunnelRow::contextMenuEvent(QContextMenuEvent* event)
{
    makeContextMenu()->popup(event->globalPos());
    event->accept();
}
