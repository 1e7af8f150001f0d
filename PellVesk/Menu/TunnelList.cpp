#include "TunnelList.h"

#include "Divider.h"
#include "ForeignTunnelRow.h"
#include "LayoutHold.h"
#include "PaletteStyle.h"
#include "ToneLabel.h"
#include "TunnelRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

TunnelList::TunnelList(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tunnelList"));
    auto* list = new QVBoxLayout(this);
    list->setContentsMargins(0, 6, 0, 6);
    list->setSpacing(2);
    m_managedLayout = new QVBoxLayout;
    m_managedLayout->setContentsMargins(0, 0, 0, 0);
    m_managedLayout->setSpacing(2);
    list->addLayout(m_managedLayout);

    m_foreignSection = new QWidget(this);
    m_foreignSection->setObjectName(QStringLiteral("foreignSection"));
    auto* foreign = new QVBoxLayout(m_foreignSection);
    foreign->setContentsMargins(0, 0, 0, 0);
    foreign->setSpacing(2);
    auto* dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(0, 4, 0, 4);
    dividerBox->addWidget(new Divider(m_foreignSection));
    foreign->addLayout(dividerBox);
    auto* sectionHeader = new QHBoxLayout;
    sectionHeader->setContentsMargins(14, 0, 14, 0);
    auto* sectionTitle = new ToneLabel(QStringLiteral("Fremde Tunnel"), Tone::Secondary, m_foreignSection);
    sectionTitle->setFont(PaletteStyle::font(TextStyle::Caption));
    sectionHeader->addWidget(sectionTitle);
    sectionHeader->addStretch(1);
    foreign->addLayout(sectionHeader);
    m_foreignLayout = new QVBoxLayout;
    m_foreignLayout->setContentsMargins(0, 0, 0, 0);
    m_foreignLayout->setSpacing(2);
    foreign->addLayout(m_foreignLayout);
    list->addWidget(m_foreignSection);
    m_foreignSection->hide();
    // Rows keep their heights whatever the scroll area gives the list.
    list->addStretch(1);
}

namespace {

// Takes every item out of a layout without deleting the widgets.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
}

bool heightHeld(const TunnelRow* row)
{
    return row->heightHeld();
}

bool heightHeld(const ForeignTunnelRow*)
{
    return false;
}

void showHeld(TunnelRow* row, const Tunnel& t)
{
    row->setTunnel(t, true);
}

void showHeld(ForeignTunnelRow* row, const Tunnel& t)
{
    row->setTunnel(t);
}

// Shows `w`, or hides it; held, a widget that goes leaves a blank of its
// size behind (until shown again, or let go).
void setShown(QWidget* w, bool shown, bool keepRoom)
{
    QSizePolicy policy = w->sizePolicy();
    if (policy.retainSizeWhenHidden() != keepRoom) {
        policy.setRetainSizeWhenHidden(keepRoom);
        w->setSizePolicy(policy);
    }
    w->setVisible(shown);
}

// Brings `rows` in line with `tunnels`: rows are kept by id (so a menu open
// on a row, or the keyboard on its switch, survives a poll), new ones made,
// stale ones dropped; the layout then holds them in list order. Only a row
// whose tunnel changed is told, and the layout is only rebuilt when rows
// came, went or moved: a poll that changes a counter touches that one row and
// lays out nothing else. Answers whether the rows came, went or moved.
template <typename Row, typename Make>
bool reconcile(QList<Row*>& rows, const QList<Tunnel>& tunnels, QVBoxLayout* layout, Make make)
{
    QList<Row*> old = rows;
    QList<Row*> next;
    for (const Tunnel& t : tunnels) {
        Row* reuse = nullptr;
        for (Row* candidate : old) {
            if (candidate->tunnel().id == t.id) {
                reuse = candidate;
                break;
            }
        }
        if (reuse) {
            old.removeOne(reuse);
            if (!(reuse->tunnel() == t) || heightHeld(reuse))
                reuse->setTunnel(t);
            setShown(reuse, true, false);
        } else {
            reuse = make(t);
        }
        next.append(reuse);
    }
    if (next == rows)
        return false;
    clearLayout(layout);
    for (Row* stale : old) {
        stale->hide();
        stale->deleteLater();
    }
    for (Row* row : next) {
        layout->addWidget(row);
        row->show();
    }
    rows = next;
    return true;
}

// The same while the layout is held: every row stays where it is and as tall
// as it is. A row still listed shows its tunnel now; one whose tunnel went is
// left blank in its place; new rows wait.
template <typename Row>
void updateInPlace(const QList<Row*>& rows, const QList<Tunnel>& tunnels)
{
    for (Row* row : rows) {
        const Tunnel* listed = nullptr;
        for (const Tunnel& t : tunnels) {
            if (t.id == row->tunnel().id) {
                listed = &t;
                break;
            }
        }
        if (!listed) {
            setShown(row, false, true);
            continue;
        }
        if (!(row->tunnel() == *listed))
            showHeld(row, *listed);
        setShown(row, true, false);
    }
}

}  // namespace

bool TunnelList::setTunnels(const QList<Tunnel>& managed, const QList<Tunnel>& foreign, bool held)
{
    if (held) {
        updateInPlace(m_rows, managed);
        updateInPlace(m_foreignRows, foreign);
        return false;
    }
    bool moved = reconcile(m_rows, managed, m_managedLayout, [this](const Tunnel& t) {
        auto* row = new TunnelRow(t, this);
        connect(row, &TunnelRow::toggleRequested, this, &TunnelList::toggleRequested);
        connect(row, &TunnelRow::deleteRequested, this, &TunnelList::deleteRequested);
        connect(row, &TunnelRow::copyRequested, this, &TunnelList::copyRequested);
        return row;
    });
    moved |= reconcile(m_foreignRows, foreign, m_foreignLayout, [this](const Tunnel& t) {
        auto* row = new ForeignTunnelRow(t, m_foreignSection);
        connect(row, &ForeignTunnelRow::teardownRequested, this, &TunnelList::teardownRequested);
        return row;
    });
    m_foreignSection->setVisible(!foreign.isEmpty());
    return moved;
}

TunnelRow* TunnelList::row(const QString& id) const
{
    for (TunnelRow* r : m_rows)
        if (r->tunnel().id == id)
            return r;
    return nullptr;
}

TunnelRow* TunnelList::focusedRow() const
{
    for (TunnelRow* r : m_rows)
        if (r->holdsFocus())
            return r;
    return nullptr;
}
