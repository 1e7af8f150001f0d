#include "TunnelRow.h"

#include "BusyIndicator.h"
#include "FormatBytes.h"
#include "LayoutHold.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "StatusDot.h"
#include "Symbols.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <limits>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

TunnelRow::TunnelRow(const Tunnel& tunnel, QWidget* parent)
    : QWidget(parent)
{
    // The switch's widget reaches beyond its track by the room its focus
    // ring needs; the margins and gaps around it are that much smaller, so
    // the track stands where it always stood and the row keeps its height.
    constexpr int ringRoom = ToggleSwitch::menuRingRoom;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6 - ringRoom, 14 - ringRoom, 6 - ringRoom);
    row->setSpacing(0);

    m_dot = new StatusDot(this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addSpacing(10);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, ringRoom, 0, ringRoom);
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
    // A Tab stop: Space copies, as on every button, and Enter does too.
    m_address->installEventFilter(this);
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
    // As tall as the longest line an up tunnel can show: the row keeps its
    // height while the counts grow (and the rows below keep their places).
    QStringList longest;
    for (const ConnectionStatus status :
         {ConnectionStatus::connected, ConnectionStatus::disconnected, ConnectionStatus::noConnectivity}) {
        Tunnel widest;
        widest.isActive = true;
        widest.connectionStatus = status;
        widest.rxBytes = std::numeric_limits<qint64>::max();
        widest.txBytes = std::numeric_limits<qint64>::max();
        longest.append(shownStatusText(widest));
    }
    m_status->setRoomFor(longest);
    texts->addWidget(m_status);
    row->addLayout(texts, 1);
    row->addSpacing(10 - ringRoom);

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

QString TunnelRow::shownStatusText(const Tunnel& t)
{
    // A count and its unit stay together on one line.
    static const QRegularExpression figure(QStringLiteral("(\\d) (B|KB|MB|GB|TB)\\b"));
    QString shown = statusText(t);
    shown.replace(figure, QStringLiteral("\\1\u00A0\\2"));
    return shown;
}

bool TunnelRow::sameHeight(const Tunnel& a, const Tunnel& b)
{
    if (a.isActive != b.isActive)
        return false;
    return !a.isActive || a.localAddress.has_value() == b.localAddress.has_value();
}

// Shows `line` or not. Held, a line that goes keeps its room (blank) and one
// that would come waits: the row's height stays as it is until let go.
void TunnelRow::showLine(QWidget* line, bool shown, bool holdHeight)
{
    const bool takesRoom = !line->isHidden() || line->sizePolicy().retainSizeWhenHidden();
    if (holdHeight && !takesRoom)
        return;
    LayoutHold::setShown(line, shown, holdHeight);
}

bool TunnelRow::heightHeld() const
{
    return m_address->sizePolicy().retainSizeWhenHidden() || m_status->sizePolicy().retainSizeWhenHidden()
           || !sameHeight(m_tunnel, m_shaped);
}

void TunnelRow::setTunnel(const Tunnel& t, bool holdHeight)
{
    if (!holdHeight)
        m_shaped = t;
    m_tunnel = t;
    if (t.isActive && t.connectionStatus == ConnectionStatus::connected)
        m_dot->setKind(StatusDot::Kind::connected);
    else if (t.isActive && t.connectionStatus == ConnectionStatus::noConnectivity)
        m_dot->setKind(StatusDot::Kind::noConnectivity);
    else
        m_dot->setKind(StatusDot::Kind::idle);

    m_name->setText(t.id);

    const bool showAddress = t.isActive && t.localAddress.has_value();
    if (showAddress)
        m_address->setText(Mnemonics::escaped(*t.localAddress));
    showLine(m_address, showAddress, holdHeight);

    showLine(m_status, t.isActive, holdHeight);
    if (t.isActive) {
        m_status->setText(shownStatusText(t));
        m_status->setToolTip(statusText(t));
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
    // The spinner stands in while the switch is under way; the keyboard's
    // place is kept on the row meanwhile (a hidden switch would hand it on to
    // the next stop) and goes back to the switch when it returns.
    if (t.isToggling && m_switch->hasFocus()) {
        m_ringOnReturn = m_switch->showsFocusRing();
        setFocus(Qt::OtherFocusReason);
    }
    m_switch->setVisible(!t.isToggling);
    m_spinner->setVisible(t.isToggling);
    if (!t.isToggling && hasFocus())
        m_switch->setFocus(m_ringOnReturn ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

bool TunnelRow::holdsFocus() const
{
    return hasFocus() || m_switch->hasFocus();
}

bool TunnelRow::focusRing() const
{
    return m_switch->hasFocus() ? m_switch->showsFocusRing() : m_ringOnReturn;
}

void TunnelRow::takeFocus(bool ring)
{
    if (m_switch->isVisibleTo(this)) {
        m_switch->setFocus(ring ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return;
    }
    m_ringOnReturn = ring;
    setFocus(Qt::OtherFocusReason);
}

bool TunnelRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_address && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_address->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
