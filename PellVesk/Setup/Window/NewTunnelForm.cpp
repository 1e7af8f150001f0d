/*
 * Builds the form for a new tunnel and keeps its draft in step with what is typed. The constructor
 * lays out the public-key row with its copy button, one SetupTextField for each entry of fields(),
 * the create and discard buttons and an error note that starts hidden. Each edit's textChanged
 * writes through setField into m_draft, so the draft always holds the current text. create checks
 * the draft, has the tunnel manager write the configuration and, on success, calls the done
 * callback. Copying and creating both end in refresh, which redraws the copy button and the error
 * note and scrolls a shown error into view.
 */
#include "NewTunnelForm.h"
#include "PaletteStyle.h"

#include "Box.h"
#include "ErrorNote.h"
#include "Row.h"
#include "ActionButton.h"
#include "Divider.h"
#include "ToneLabel.h"
#include "SetupTextField.h"
#include "TunnelManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

NewTunnelForm::NewTunnelForm(TunnelManager* tunnelManager, std::function<void()> done, QWidget* parent)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
    , m_done(std::move(done))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* keyBox = new Box;
    // The copy button becomes the key row's trailing view. refresh sets its title again, to
    // Kopieren or Kopiert.
    m_copy = new ActionButton(QStringLiteral("Kopieren"), ActionButton::Kind::Standard);
    // true marks the key row as its box's last, so it gets no divider.
    keyBox->addContent(new Row(QStringLiteral("key"), QStringLiteral("Dein öffentlicher Schlüssel"),
                               m_draft.keys.publicKey, true, m_copy));
    layout->addWidget(keyBox);

    auto* keyHint = new ToneLabel(QStringLiteral("Diesen Schlüssel trägst du bei der Gegenstelle ein. Der private "
                                                 "Schlüssel bleibt auf diesem Rechner."),
                                  PaletteStyle::Tone::Secondary);
    keyHint->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    keyHint->setWordWrap(true);
    layout->addWidget(keyHint);

    auto* fieldBox = new Box;
    // fields() fixes both the order on screen and the index each edit takes in m_fields. field()
    // looks an edit up by that same index, so the two must stay in step.
    const QList<Field> all = fields();
    for (int i = 0; i < all.size(); ++i) {
        const Field f = all[i];
        auto* rowWidget = new QWidget;
        auto* rowLayout = new QVBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);

        auto* line = new QHBoxLayout;
        line->setContentsMargins(14, 8, 14, 8);
        line->setSpacing(12);
        auto* title = new ToneLabel(label(f), PaletteStyle::Tone::Primary);
        title->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body, QFont::DemiBold));
        title->setWordWrap(true);
        // A fixed label width lines the six edits up in one column.
        title->setFixedWidth(170);
        line->addWidget(title, 0, Qt::AlignVCenter);
        // Each edit starts from fieldValue, so the edit and the draft agree before any typing.
        auto* edit = new SetupTextField(fieldValue(f));
        edit->setPlaceholderText(placeholder(f));
        // Names run from field0 to field5 in fields() order; for example, dns is field2.
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        line->addWidget(edit, 1, Qt::AlignVCenter);
        rowLayout->addLayout(line);
        if (f == Field::allowedIPs) {
            // Under the row, one line across the box.
            m_fullRouteNote = new ToneLabel(fullRouteNoteText(), PaletteStyle::Tone::Secondary);
            m_fullRouteNote->setObjectName(QStringLiteral("fullRouteNote"));
            m_fullRouteNote->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Caption));
            m_fullRouteNote->setWordWrap(true);
            m_fullRouteNote->setContentsMargins(14, 0, 14, 8);
            // The note stays hidden until setFirewallToolMissing(true) is called.
            m_fullRouteNote->hide();
            rowLayout->addWidget(m_fullRouteNote);
        }
        if (f == Field::dns) {
            m_dnsNote = new ToneLabel(dnsNoteText(), PaletteStyle::Tone::Secondary);
            m_dnsNote->setObjectName(QStringLiteral("dnsNote"));
            m_dnsNote->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Caption));
            m_dnsNote->setWordWrap(true);
            m_dnsNote->setContentsMargins(14, 0, 14, 8);
            m_dnsNote->hide();
            rowLayout->addWidget(m_dnsNote);
        }
        // Every row but the last ends in a divider; with six fields, rows 0 to 4 get one.
        if (i + 1 < all.size())
            rowLayout->addWidget(new Divider(Qt::Horizontal, 14));

        // f is captured by value in each pass, so each edit writes only its own draft member.
        connect(edit, &QLineEdit::textChanged, this, [this, f](const QString& text) { setField(f, text); });
        m_fields << edit;
        fieldBox->addContent(rowWidget);
    }
    layout->addWidget(fieldBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_create = new ActionButton(QStringLiteral("Tunnel anlegen"), ActionButton::Kind::Prominent);
    m_discard = new ActionButton(QStringLiteral("Verwerfen"), ActionButton::Kind::Standard);
    buttons->addWidget(m_create);
    buttons->addWidget(m_discard);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // The note starts with an empty message; refresh keeps it hidden while there is no error.
    m_errorNote = new ErrorNote({});
    layout->addWidget(m_errorNote);

    connect(m_copy, &QPushButton::clicked, this, &NewTunnelForm::copyPublicKey);
    connect(m_create, &QPushButton::clicked, this, &NewTunnelForm::create);
    // Discarding only calls done and stores nothing. With no callback the button does nothing.
    connect(m_discard, &QPushButton::clicked, this, [this] {
        if (m_done)
            m_done();
    });
    // Sets the starting state: the button reads Kopieren and the error note is hidden.
    refresh();
}

void NewTunnelForm::setFirewallToolMissing(bool missing)
{
    // The note is shown while the tool is missing and hidden again once it is there.
    m_fullRouteNote->setHidden(!missing);
}

void NewTunnelForm::setResolvconfMissing(bool missing)
{
    m_dnsNote->setHidden(!missing);
}

QString NewTunnelForm::dnsNoteText()
{
    return QStringLiteral("Ein DNS-Eintrag braucht resolvconf – Schritt 1 „WireGuard“ installiert es.");
}

QString NewTunnelForm::fullRouteNoteText()
{
    return QStringLiteral(
        "Alles durch den Tunnel braucht nftables (oder iptables) – Schritt 1 „WireGuard“ "
        "installiert es.");
}

QList<NewTunnelForm::Field> NewTunnelForm::fields()
{
    return {Field::name, Field::address, Field::dns, Field::peerPublicKey, Field::endpoint, Field::allowedIPs};
}

QString NewTunnelForm::label(Field field)
{
    switch (field) {
    case Field::name:
        return QStringLiteral("Name");
    case Field::address:
        return QStringLiteral("Eigene Adresse");
    case Field::dns:
        return QStringLiteral("DNS (optional)");
    case Field::peerPublicKey:
        return QStringLiteral("Öffentlicher Schlüssel der Gegenstelle");
    case Field::endpoint:
        return QStringLiteral("Endpunkt");
    case Field::allowedIPs:
        return QStringLiteral("Erlaubte Netze");
    }
    // This line is reached only for a value outside the enum, which gets an empty label.
    return {};
}

QString NewTunnelForm::placeholder(Field field)
{
    switch (field) {
    case Field::name:
        return QStringLiteral("z. B. buero");
    case Field::address:
        return QStringLiteral("z. B. 10.0.0.2/32");
    case Field::dns:
        return QStringLiteral("z. B. 10.0.0.1");
    case Field::peerPublicKey:
        return QStringLiteral("Base64, 44 Zeichen");
    case Field::endpoint:
        // With exampleHost this reads "z. B. vpn.example.com:51820".
        return QStringLiteral("z. B. ") + exampleHost() + QStringLiteral(":51820");
    case Field::allowedIPs:
        return QStringLiteral("0.0.0.0/0, ::/0 = alles durch den Tunnel");
    }
    return {};
}

QLineEdit* NewTunnelForm::field(Field field) const
{
    // indexOf gives -1 for a field not in fields(), and QList::value returns nullptr for an index
    // out of range, so such a field yields nullptr.
    return m_fields.value(int(fields().indexOf(field)));
}

QString NewTunnelForm::fieldValue(Field field) const
{
    switch (field) {
    case Field::name:
        return m_draft.name;
    case Field::address:
        return m_draft.address;
    case Field::dns:
        return m_draft.dns;
    case Field::peerPublicKey:
        return m_draft.peerPublicKey;
    case Field::endpoint:
        return m_draft.endpoint;
    case Field::allowedIPs:
        return m_draft.allowedIPs;
    }
    return {};
}

void NewTunnelForm::setField(Field field, const QString& text)
{
    // Only the draft changes here. The edit already shows the text, so no refresh is needed.
    switch (field) {
    case Field::name:
        m_draft.name = text;
        break;
    case Field::address:
        m_draft.address = text;
        break;
    case Field::dns:
        m_draft.dns = text;
        break;
    case Field::peerPublicKey:
        m_draft.peerPublicKey = text;
        break;
    case Field::endpoint:
        m_draft.endpoint = text;
        break;
    case Field::allowedIPs:
        m_draft.allowedIPs = text;
        break;
    }
}

void NewTunnelForm::copyPublicKey()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_draft.keys.publicKey);
    // Nothing here sets m_copied back to false, so the button keeps reading Kopiert for the rest
    // of the form's life.
    m_copied = true;
    refresh();
}

void NewTunnelForm::create()
{
    // The draft is checked first, so an invalid draft never reaches the tunnel manager; the
    // message shown is the draft's own.
    if (const std::optional<QString> invalid = m_draft.validationError()) {
        m_error = invalid;
        refresh();
        return;
    }
    // The name the file gets is the trimmed one; the draft itself stays as typed.
    if (const std::optional<QString> failed =
            m_tunnelManager->createConfig(m_draft.trimmedName(), m_draft.configText())) {
        // createConfig returns a message on failure and nullopt on success. On failure the form
        // stays open and shows the message.
        m_error = failed;
        refresh();
        return;
    }
    // A success clears any earlier error before done is called.
    m_error.reset();
    refresh();
    if (m_done)
        m_done();
}

void NewTunnelForm::keyPressEvent(QKeyEvent* event)
{
    // Return in a field only ends the editing: it neither creates the tunnel
    // nor reaches the window's default button (which would leave the page and
    // drop what was typed).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && qobject_cast<QLineEdit*>(focusWidget())) {
        event->accept();
        return;
    }
    // QWidget's handler ignores the event, so other keys, and Return outside a line edit, go on to
    // the parent widgets.
    QWidget::keyPressEvent(event);
}

void NewTunnelForm::refresh()
{
    // refresh only reflects state: m_copied and m_error decide everything it shows.
    m_copy->setText(m_copied ? QStringLiteral("Kopiert") : QStringLiteral("Kopieren"));
    // value_or gives an empty message when there is no error, which matches the hidden note.
    m_errorNote->setMessage(m_error.value_or(QString()));
    m_errorNote->setVisible(m_error.has_value());
    // Each refresh that finds an error scrolls again, so a second failed create brings the note
    // back into view.
    if (m_error)
        revealError();
}

void NewTunnelForm::revealError()
{
    // The message sits under the form, often below the visible part of the
    // page: scroll it into view once the layout has made room for it.
    QPointer<ErrorNote> note(m_errorNote);
    // The zero-delay timer runs after the current event, once the layout has placed the note. The
    // QPointer makes the callback do nothing if the note was deleted first.
    QTimer::singleShot(0, this, [note] {
        if (!note)
            return;
        // Walks up to the nearest enclosing QScrollArea. If there is none, nothing scrolls.
        for (QWidget* w = note->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                // The vertical margin of 12 leaves some room around the note once it is scrolled
                // into view.
                area->ensureWidgetVisible(note, 0, 12);
                return;
            }
        }
    });
}
