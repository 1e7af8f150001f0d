/*
 * Shows a tunnel that has no configuration file here: a foreign-kind status dot, the tunnel's id
 * in an elided monospaced label, and a remove button that emits teardownRequested with the row's
 * tunnel.
 */
#include "ForeignTunnelRow.h"

#include "PaletteStyle.h"
#include "PlainButton.h"
#include "StatusDot.h"
#include "ToneLabel.h"

#include <QHBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

ForeignTunnelRow::ForeignTunnelRow(const Tunnel& tunnel, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(10);

    m_dot = new StatusDot(this);
    m_dot->setKind(StatusDot::Kind::foreign);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);

    m_name = new ToneLabel(QString(), Tone::Secondary, this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(PaletteStyle::monospaced(TextStyle::Body));
    m_name->setElided(true);
    row->addWidget(m_name, 1);

    m_remove = new PlainButton(QString(), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setSymbol(QStringLiteral("xmark.circle.fill"), 15);
    m_remove->setTone(Tone::Secondary);
    m_remove->setToolTip(QStringLiteral("Tunnel entfernen"));
    // The lambda reads m_tunnel at click time, so after setTunnel the signal carries the newest
    // copy, not the one the row was built with.
    connect(m_remove, &QAbstractButton::clicked, this, [this] { emit teardownRequested(m_tunnel); });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);

    setTunnel(tunnel);
}

void ForeignTunnelRow::setTunnel(const Tunnel& tunnel)
{
    m_tunnel = tunnel;
    // Only the id is drawn; the rest of the copy is kept for the signal.
    m_name->setText(tunnel.id);
}
