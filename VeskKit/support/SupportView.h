#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class ActionButton;
class BusyIndicator;
class NewRequestForm;
class PlainButton;
class QListWidget;
class QVBoxLayout;
class SupportManager;
class TicketConversation;
class TicketListDelegate;
class TicketRow;
class ToneLabel;

// The support window's content: the requests in a sidebar (with the
// new-request button and a refresh) and, beside it, the selected ticket's
// conversation or the form for a new request. It holds no state: the
// sidebar and the choice of the pane follow the manager's tickets, loading
// flag and selection, and the list's selection is the manager's.
class SupportView : public QWidget {
    Q_OBJECT
public:
    explicit SupportView(SupportManager* manager, QWidget* parent = nullptr);
    ~SupportView() override;

    SupportManager* manager() const { return m_manager; }

    // The pieces, for tests.
    ActionButton* newRequestButton() const { return m_newRequest; }
    ToneLabel* heading() const { return m_heading; }
    PlainButton* refreshButton() const { return m_refresh; }
    BusyIndicator* loadingIndicator() const { return m_loading; }
    QListWidget* ticketList() const { return m_list; }
    // The look of the list's row at index, and the rectangle (in the list's
    // viewport) it is drawn in.
    const TicketRow* ticketRow(int index) const;
    QRect ticketRowRect(int index) const;
    ToneLabel* emptyNote() const { return m_empty; }
    // What the pane shows now: one of these two is set.
    TicketConversation* conversation() const;
    NewRequestForm* form() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTexts();
    void updateHeading();
    void updateList();
    int rowWidth() const;
    void sizeRows();
    void updateSelection();
    void updateDetail();

    QPointer<SupportManager> m_manager;
    ActionButton* m_newRequest = nullptr;
    ToneLabel* m_heading = nullptr;
    PlainButton* m_refresh = nullptr;
    BusyIndicator* m_loading = nullptr;
    QListWidget* m_list = nullptr;
    TicketListDelegate* m_delegate = nullptr;
    // One per item of the list, in its order.
    std::vector<std::unique_ptr<TicketRow>> m_rows;
    ToneLabel* m_empty = nullptr;
    QWidget* m_emptyArea = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    bool m_syncingSelection = false;
};
