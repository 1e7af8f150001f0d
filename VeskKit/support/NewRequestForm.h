#pragma once

#include "AttachmentTray.h"
#include "SupportKind.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ActionButton;
class IconLabel;
class QCheckBox;
class QLineEdit;
class QScrollArea;
class RoundedPanel;
class SegmentedControl;
class SelectableText;
class SupportManager;
class TextBox;
class ToneLabel;

// The support window's pane for a new request: kind, subject, message,
// attachments, reply address, diagnostics, send. The draft lives in the
// manager (so it outlasts this view); the view keeps only the diagnostics
// choice, whether their text is shown, and whether a send is under way.
class NewRequestForm : public QWidget {
    Q_OBJECT
public:
    explicit NewRequestForm(SupportManager* manager, QWidget* parent = nullptr);

    // The kinds offered: the three standard ones, and the draft's kind as a
    // fourth when it is none of them.
    QList<SupportKind> kinds() const;
    // The manager's address, blanks and tabs around it aside: empty, or of
    // the form a@b.c.
    bool emailLooksValid() const;
    bool canSend() const;
    // Sends the draft as it stands now; the button and Ctrl+Return.
    void send();

    bool includeDiagnostics() const { return m_includeDiagnostics; }
    bool showDiagnostics() const { return m_showDiagnostics; }
    bool sending() const { return m_sending; }
    void setSending(bool sending);

    // The pieces, for the window and for tests.
    SegmentedControl* kindPicker() const { return m_kinds; }
    QLineEdit* subjectField() const { return m_subject; }
    TextBox* messageBox() const { return m_message; }
    AttachmentTray* tray() const { return m_tray; }
    QLineEdit* emailField() const { return m_email; }
    ToneLabel* emailNote() const { return m_emailNote; }
    QCheckBox* diagnosticsBox() const { return m_diagnosticsBox; }
    ToneLabel* diagnosticsLabel() const { return m_diagnosticsLabel; }
    ActionButton* diagnosticsButton() const { return m_diagnosticsButton; }
    SelectableText* diagnosticsText() const { return m_diagnosticsText; }
    IconLabel* problemLine() const { return m_problem; }
    ActionButton* sendButton() const { return m_send; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTexts();
    void updateKinds();
    void updatePlaceholder();
    void updateSubject();
    void updateMessage();
    void updateEmail();
    void updateDiagnostics();
    void updateProblem();
    void updateSendButton();
    AttachmentTray::Binding draftBinding();

    QPointer<SupportManager> m_manager;
    bool m_includeDiagnostics = true;
    bool m_showDiagnostics = false;
    bool m_sending = false;
    bool m_syncing = false;

    QScrollArea* m_scroll = nullptr;
    ToneLabel* m_title = nullptr;
    ToneLabel* m_introduction = nullptr;
    SegmentedControl* m_kinds = nullptr;
    QLineEdit* m_subject = nullptr;
    TextBox* m_message = nullptr;
    AttachmentTray* m_tray = nullptr;
    ToneLabel* m_emailLabel = nullptr;
    QLineEdit* m_email = nullptr;
    ToneLabel* m_emailNote = nullptr;
    QCheckBox* m_diagnosticsBox = nullptr;
    ToneLabel* m_diagnosticsLabel = nullptr;
    ActionButton* m_diagnosticsButton = nullptr;
    RoundedPanel* m_diagnosticsPanel = nullptr;
    SelectableText* m_diagnosticsText = nullptr;
    IconLabel* m_problem = nullptr;
    ToneLabel* m_privacy = nullptr;
    ActionButton* m_send = nullptr;
};
