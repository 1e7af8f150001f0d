/*
 * Shows the support window: a fixed-width sidebar beside a detail pane. The sidebar has a
 * new-request button, a heading with either a refresh button or a busy indicator, and the drawn
 * list of tickets. The detail pane holds either the selected ticket's conversation or a
 * new-request form. The SupportManager holds the state: its signals drive updateList,
 * updateHeading, updateSelection and updateDetail, and a click in the list only calls setSelection
 * on it. m_syncingSelection marks the view's own selection changes so they are not sent back.
 * m_rows holds one TicketRow per list item, by index, for the delegate to draw.
 */
#include "SupportView.h"

#include "ActionButton.h"
#include "BusyIndicator.h"
#include "Divider.h"
#include "KitLanguage.h"
#include "NewRequestForm.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "RoundedPanel.h"
#include "SupportManager.h"
#include "SupportStyle.h"
#include "TicketConversation.h"
#include "TicketListDelegate.h"
#include "TicketRow.h"
#include "ToneLabel.h"

#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using Tone = PaletteStyle::Tone;

namespace {

constexpr int sidebarWidth = 240;

// The manager is checked as a QPointer, so a click after the manager is destroyed does nothing.
QCoro::Task<> refreshTask(QPointer<SupportManager> manager)
{
    if (!manager)
        co_return;
    QCoro::Task<> refreshing = manager->refresh(false);
    co_await refreshing;
}

}  // namespace

SupportView::SupportView(SupportManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("supportView"));
    setMinimumSize(720, 520);
    // Zero margins and spacing let the sidebar's fill and the divider meet the window edges and
    // each other directly.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new RoundedPanel(0, this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFill(
        [](const QPalette& palette) { return SupportStyle::faint(PaletteStyle::quaternary(palette), 0.3); });
    sidebar->setFixedWidth(sidebarWidth);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto* buttonBox = new QVBoxLayout;
    buttonBox->setContentsMargins(12, 12, 12, 12);
    m_newRequest = new ActionButton(QString(), ActionButton::Kind::Prominent, ActionButton::Size::Large, sidebar);
    m_newRequest->setObjectName(QStringLiteral("newRequest"));
    m_newRequest->setSymbol(QStringLiteral("square.and.pencil"));
    m_newRequest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The form takes the pane; the drafts stay as they are.
    connect(m_newRequest, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->setSelection(std::nullopt);
    });
    buttonBox->addWidget(m_newRequest);
    side->addLayout(buttonBox);

    auto* headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(14, 0, 14, 4);
    m_heading = new ToneLabel(QString(), Tone::Secondary, sidebar);
    m_heading->setFont(PaletteStyle::font(TextStyle::Caption));
    headingRow->addWidget(m_heading, 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    m_loading = new BusyIndicator(12, BusyIndicator::Look::Spokes, sidebar);
    m_loading->setObjectName(QStringLiteral("loading"));
    headingRow->addWidget(m_loading, 0, Qt::AlignVCenter);
    m_refresh = new PlainButton(QString(), sidebar);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), 13);
    m_refresh->setTone(Tone::Secondary);
    // The returned task is not kept; the click only starts the refresh, and the heading follows
    // through isLoadingChanged.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { refreshTask(m_manager); });
    headingRow->addWidget(m_refresh, 0, Qt::AlignVCenter);
    side->addLayout(headingRow);

    m_list = new QListWidget(sidebar);
    m_list->setObjectName(QStringLiteral("tickets"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setSpacing(1);
    QPalette listPalette = m_list->palette();
    // A transparent Base lets the sidebar's fill show through the list. The highlight is the app's
    // colour at alpha 0.2, or a fixed translucent black when there is no manager.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        listPalette.setColor(group, QPalette::Base, Qt::transparent);
        listPalette.setColor(
            group, QPalette::Highlight,
            m_manager ? PaletteStyle::withAlpha(m_manager->configuration().app.color().resolve(listPalette), 0.2)
                      : QColor(0, 0, 0, 40));
    }
    m_list->setPalette(listPalette);
    // The rows are drawn, not widgets: a list of hundreds opens at once.
    m_delegate = new TicketListDelegate([this](int index) { return ticketRow(index); }, m_list);
    m_list->setItemDelegate(m_delegate);
    // Changes the view makes itself are ignored. With single selection only the first chosen item
    // matters, and an empty selection leaves the manager's selection as it is.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_syncingSelection || !m_manager)
            return;
        const QList<QListWidgetItem*> chosen = m_list->selectedItems();
        if (!chosen.isEmpty())
            m_manager->setSelection(chosen.first()->data(Qt::UserRole).toString());
    });
    // The viewport's resizes reach eventFilter, which sets the row heights again.
    m_list->viewport()->installEventFilter(this);
    side->addWidget(m_list, 1);

    // The empty area takes the list's place; updateList shows exactly one of the two.
    m_emptyArea = new QWidget(sidebar);
    auto* empty = new QVBoxLayout(m_emptyArea);
    empty->setContentsMargins(14, 14, 14, 14);
    m_empty = new ToneLabel(QString(), Tone::Tertiary, m_emptyArea);
    m_empty->setObjectName(QStringLiteral("noRequests"));
    m_empty->setFont(PaletteStyle::font(TextStyle::Callout));
    m_empty->setWordWrap(true);
    empty->addWidget(m_empty);
    empty->addStretch(1);
    side->addWidget(m_emptyArea, 1);

    row->addWidget(sidebar);
    row->addWidget(new Divider(Qt::Vertical, 0, this));

    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("detail"));
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    row->addWidget(detail, 1);

    // Without a manager nothing is connected: the list stays empty and the pane shows the form.
    if (m_manager) {
        connect(m_manager, &SupportManager::ticketsChanged, this, [this] {
            updateList();
            updateDetail();
        });
        connect(m_manager, &SupportManager::unreadCountChanged, this, &SupportView::updateList);
        connect(m_manager, &SupportManager::isLoadingChanged, this, &SupportView::updateHeading);
        connect(m_manager, &SupportManager::selectionChanged, this, [this] {
            updateSelection();
            updateDetail();
        });
    }
    // The first fill runs in this order so the list exists before the selection is applied and the
    // pane is built last.
    updateTexts();
    updateHeading();
    updateList();
    updateDetail();
}

SupportView::~SupportView() = default;

const TicketRow* SupportView::ticketRow(int index) const
{
    // The delegate gets null for an index outside m_rows, so a stale index draws nothing rather
    // than reading past the end.
    return index >= 0 && std::size_t(index) < m_rows.size() ? m_rows[std::size_t(index)].get() : nullptr;
}

QRect SupportView::ticketRowRect(int index) const
{
    QListWidgetItem* item = m_list->item(index);
    if (!item)
        return {};
    // Builds the same style option the list gives its delegate, so the delegate's rowRect matches
    // what it draws for that item.
    QStyleOptionViewItem option;
    option.initFrom(m_list);
    option.widget = m_list;
    option.rect = m_list->visualItemRect(item);
    return m_delegate->rowRect(option, m_list->indexFromItem(item));
}

TicketConversation* SupportView::conversation() const
{
    // m_detail holds one of the two pane kinds; this cast gives null when the pane is the form or
    // has been deleted.
    return qobject_cast<TicketConversation*>(m_detail.data());
}

NewRequestForm* SupportView::form() const
{
    return qobject_cast<NewRequestForm*>(m_detail.data());
}

void SupportView::updateTexts()
{
    m_newRequest->setText(kitText(QStringLiteral("Neues Anliegen"), QStringLiteral("New request")));
    m_heading->setText(kitText(QStringLiteral("Meine Anliegen"), QStringLiteral("My requests")));
    m_refresh->setToolTip(kitText(QStringLiteral("Neu laden"), QStringLiteral("Refresh")));
    m_empty->setText(kitText(QStringLiteral("Noch keine Anliegen."), QStringLiteral("No requests yet.")));
}

void SupportView::updateHeading()
{
    // Without a manager the view never shows loading. The busy indicator and the refresh button
    // always show one at a time.
    const bool loading = m_manager && m_manager->isLoading();
    m_loading->setVisible(loading);
    m_refresh->setVisible(!loading);
}

void SupportView::updateList()
{
    // Without a manager the list is treated as empty and the empty text shows.
    const QList<SupportTicket> tickets = m_manager ? m_manager->tickets() : QList<SupportTicket>{};
    const QColor accent = m_manager ? m_manager->configuration().app.color().resolve(palette()) : QColor();
    const TicketRow::Look look(accent, m_list->font());
    const int width = rowWidth();
    // Clearing and filling the list fires itemSelectionChanged. The flag keeps those signals from
    // changing the manager's selection.
    m_syncingSelection = true;
    // The same requests in the same order keep their items, and a row is made
    // anew only where its ticket or its unread mark changed: a refresh of many
    // requests of which one changed touches one row. This runs also from
    // inside a click on the list (selecting marks answers seen), where the
    // items must stay.
    bool sameItems = m_list->count() == tickets.size();
    // Items match only by id at each position. For example, items [a, b] against tickets [b, a]
    // fail, and the list is rebuilt.
    for (int i = 0; sameItems && i < tickets.size(); ++i)
        sameItems = m_list->item(i)->data(Qt::UserRole).toString() == tickets[i].id;
    if (!sameItems) {
        m_list->clear();
        m_rows.clear();
        // Each item complete before it goes in: no change to announce afterwards.
        for (const SupportTicket& ticket : tickets) {
            // A non-empty list means the manager exists, because without one the tickets are
            // empty.
            auto row = std::make_unique<TicketRow>(ticket, m_manager->isUnread(ticket), look);
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, ticket.id);
            item->setSizeHint(QSize(width, row->heightForWidth(width)));
            m_list->addItem(item);
            m_rows.push_back(std::move(row));
        }
    }
    // Keeps exactly one TicketRow per ticket, so ticketRow(i) always belongs to item i.
    m_rows.resize(std::size_t(tickets.size()));
    bool remade = false;
    // Runs only when the items were kept; a rebuilt list already has fresh rows.
    for (int i = 0; sameItems && i < tickets.size(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // The unread mark is asked of the manager for each row as it is built.
        const bool unread = m_manager->isUnread(tickets[i]);
        std::unique_ptr<TicketRow>& shown = m_rows[std::size_t(i)];
        // A row whose ticket and unread mark are both unchanged is kept as it is.
        if (shown && shown->unread() == unread && shown->ticket() == tickets[i])
            continue;
        shown = std::make_unique<TicketRow>(tickets[i], unread, look);
        // A new size hint makes the list lay out again only when the height actually changed.
        item->setSizeHint(QSize(width, shown->heightForWidth(width)));
        remade = true;
    }
    // A row remade at the same height changes no item: it is drawn anew all
    // the same. (Asking each item's rectangle would lay the list out again
    // for every row.)
    if (remade && sameItems)
        m_list->viewport()->update();
    m_syncingSelection = false;
    m_list->setVisible(!tickets.isEmpty());
    m_emptyArea->setVisible(tickets.isEmpty());
    // Rebuilding clears the list's selection, so the manager's selection is applied again here.
    updateSelection();
}

int SupportView::rowWidth() const
{
    // What the list gives a row: its view's width, less the scroll bar while
    // one shows, less the spacing on both sides.
    return std::max(1, m_list->viewport()->width() - 2 * m_list->spacing());
}

void SupportView::sizeRows()
{
    // A hint is set only where it differs, since each set can make the list lay out again.
    const int width = rowWidth();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (const TicketRow* row = ticketRow(i)) {
            const QSize hint(width, row->heightForWidth(width));
            if (item->sizeHint() != hint)
                item->setSizeHint(hint);
        }
    }
}

bool SupportView::eventFilter(QObject* watched, QEvent* event)
{
    // The rows' heights follow their real width, which changes with the
    // window and when the list's scroll bar comes or goes.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        sizeRows();
    // The event always goes on; the filter only watches for resizes.
    return QWidget::eventFilter(watched, event);
}

void SupportView::updateSelection()
{
    const std::optional<QString> selected = m_manager ? m_manager->selection() : std::nullopt;
    const QList<QListWidgetItem*> shown = m_list->selectedItems();
    // When the one selected item already matches, nothing is touched, so a selection made by a
    // click is not reset.
    if (selected && shown.size() == 1 && shown.first()->data(Qt::UserRole).toString() == *selected)
        return;
    m_syncingSelection = true;
    m_list->clearSelection();
    // No selection, or an id the list lacks, leaves the list with nothing selected.
    for (int i = 0; selected && i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(Qt::UserRole).toString() == *selected) {
            item->setSelected(true);
            m_list->setCurrentItem(item);
            break;
        }
    }
    m_syncingSelection = false;
}

void SupportView::updateDetail()
{
    // The selected id is looked up among the manager's tickets. An id with no ticket falls back to
    // the form, just as no selection does.
    const std::optional<QString> selected = m_manager ? m_manager->selection() : std::nullopt;
    std::optional<SupportTicket> ticket;
    if (selected && m_manager) {
        for (const SupportTicket& t : m_manager->tickets()) {
            if (t.id == *selected) {
                ticket = t;
                break;
            }
        }
    }
    QWidget* next = nullptr;
    if (ticket) {
        // The same ticket is updated in place, so its conversation widget and whatever it holds
        // stay.
        if (TicketConversation* current = conversation(); current && current->ticket().id == ticket->id) {
            current->setTicket(*ticket);
            return;
        }
        next = new TicketConversation(m_manager, *ticket);
    } else {
        // A form already shown is kept, so what the user typed survives selection changes that
        // lead back to it.
        if (form())
            return;
        next = new NewRequestForm(m_manager);
    }
    // The old pane is hidden at once and deleted later, so it vanishes now but is destroyed only
    // after control returns to the event loop.
    if (m_detail) {
        m_detailLayout->removeWidget(m_detail);
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detail = next;
    m_detailLayout->addWidget(next);
    // Before the view is first shown the pane comes up with it; showing it
    // now would polish it and lay it out at a size it never has.
    if (isVisible())
        next->show();
}
