#pragma once

#include "TunnelDraft.h"

#include <QWidget>

#include <functional>
#include <optional>

class ErrorNote;
class QLineEdit;
class ToneLabel;
class ActionButton;
class TunnelManager;

// The form that writes a new tunnel: the public half of a freshly generated
// key pair with a copy button, six fields, and the button that checks them
// and stores the configuration through the tunnel manager. Every form starts
// from a fresh draft with a new key pair.
class NewTunnelForm : public QWidget {
    Q_OBJECT
public:
    NewTunnelForm(TunnelManager* tunnelManager, std::function<void()> done, QWidget* parent = nullptr);

    enum class Field { name, address, dns, peerPublicKey, endpoint, allowedIPs };
    static QList<Field> fields();
    static QString label(Field field);
    static QString placeholder(Field field);
    static QString exampleHost() { return QStringLiteral("vpn.example.com"); }

    // While no firewall tool is there, a line under "Erlaubte Netze" says
    // that a full route (the default) needs one and where it comes from.
    void setFirewallToolMissing(bool missing);
    static QString fullRouteNoteText();
    // Likewise under "DNS": wg-quick hands a DNS entry to resolvconf.
    void setResolvconfMissing(bool missing);
    static QString dnsNoteText();

    // The copy button's action: the public key onto the clipboard as plain text.
    void copyPublicKey();
    // The action of "Tunnel anlegen".
    void create();

    const TunnelDraft& draft() const { return m_draft; }
    std::optional<QString> error() const { return m_error; }
    bool copied() const { return m_copied; }

    // What is on show, for tests.
    QLineEdit* field(Field field) const;
    ActionButton* copyButton() const { return m_copy; }
    ActionButton* createButton() const { return m_create; }
    ActionButton* discardButton() const { return m_discard; }
    ErrorNote* errorNote() const { return m_errorNote; }
    ToneLabel* fullRouteNote() const { return m_fullRouteNote; }
    ToneLabel* dnsNote() const { return m_dnsNote; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setField(Field field, const QString& text);
    QString fieldValue(Field field) const;
    void refresh();
    void revealError();

    TunnelManager* m_tunnelManager;
    std::function<void()> m_done;
    TunnelDraft m_draft;
    std::optional<QString> m_error;
    bool m_copied = false;

    QList<QLineEdit*> m_fields;
    ActionButton* m_copy;
    ActionButton* m_create;
    ActionButton* m_discard;
    ErrorNote* m_errorNote;
    ToneLabel* m_fullRouteNote = nullptr;
    ToneLabel* m_dnsNote = nullptr;
};
