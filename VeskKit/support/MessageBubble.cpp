/*
 * Builds the bubble for one message and sizes it for the layout. The panel is tinted by sender and
 * holds a header line with sender and local date, the message text if there is any, and one link
 * button per attachment that passes that attachment to the `open` callback. The bubble's width
 * comes from `idealPanelWidth`, which takes the widest of the header, the cached widest text line
 * and the links, plus padding. `panelWidth` clamps that width into the space the layout offers.
 * `resizeEvent` then places the panel at the left edge for staff messages and at the right edge
 * for the user's.
 */
#include "MessageBubble.h"

#include "ActionButton.h"
#include "KitLanguage.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "RoundedPanel.h"
#include "SelectableText.h"
#include "SupportStyle.h"
#include "ToneLabel.h"

#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;

namespace {

// Free space kept beside the panel on the side away from its own edge.
constexpr int edgeGap = 60;
// Inner margin of the panel on all four sides; it also counts twice in the ideal width.
constexpr int padding = 10;

}  // namespace

MessageBubble::MessageBubble(const SupportMessage& message, Open open, QWidget* parent)
    : QWidget(parent)
    , m_message(message)
    , m_panel(new RoundedPanel(10, this))
    , m_header(new ToneLabel(QString(), PaletteStyle::Tone::Secondary, m_panel))
{
    const bool staff = message.fromStaff;
    // The fill gets the palette as an argument rather than fixing a colour now.
    m_panel->setFill([staff](const QPalette& palette) {
        return PaletteStyle::withAlpha(staff ? PaletteStyle::secondary(palette) : PaletteStyle::accent(palette), 0.12);
    });
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(4);

    const QString sender = staff ? QStringLiteral("quenlaris") : kitText(QStringLiteral("Du"), QStringLiteral("You"));
    m_header->setObjectName(QStringLiteral("bubbleHeader"));
    m_header->setFont(PaletteStyle::font(TextStyle::Caption));
    m_header->setText(sender + QStringLiteral(" · ") + dateText(message.createdOn));
    column->addWidget(m_header);

    if (!message.text.isEmpty()) {
        m_text = new SelectableText(PaletteStyle::Tone::Primary, m_panel);
        m_text->setObjectName(QStringLiteral("bubbleText"));
        m_text->setFont(PaletteStyle::font(TextStyle::Body));
        m_text->setText(message.text);
        column->addWidget(m_text);
    }
    // Each link's lambda holds its own copy of the attachment and of `open`, so a click hands over
    // that file only. An empty `open` leaves the link doing nothing.
    for (const SupportAttachment& attachment : message.attachments) {
        auto* link = new ActionButton(QString(), ActionButton::Kind::Link, ActionButton::Size::Regular, m_panel);
        link->setTextSize(12);
        link->setSymbol(symbolFor(attachment));
        // A file name is outside text: an "&" in it is shown, not taken as a
        // shortcut. A long name gives way in the middle; the size stays.
        link->setText(Mnemonics::escaped(attachment.fileName));
        link->setTitleSuffix(QStringLiteral(" (") + sizeText(attachment.size) + QLatin1Char(')'));
        // Clears the key sequence so the link gets no keyboard shortcut of its own.
        link->setShortcut(QKeySequence());
        link->setToolTip(SupportStyle::plainToolTip(attachment.fileName));
        connect(link, &QAbstractButton::clicked, this, [open, attachment] {
            if (open)
                open(attachment);
        });
        column->addWidget(link, 0, Qt::AlignLeft);
        m_links.append(link);
    }
    // Height-for-width makes the layouts ask `heightForWidth`, since wrapped text grows taller as
    // the bubble gets narrower.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString MessageBubble::dateText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    // The locale's long date without the weekday, with the short month name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes "dddd" together with what follows it up to the next d, M or y. For "dddd, d. MMMM
    // yyyy" this leaves "d. MMMM yyyy", and the next line makes it "d. MMM yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy]*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Hours and minutes: some locales' short time has the seconds too.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Removes the seconds and an optional ":" or "." before them, so "HH:mm:ss" becomes "HH:mm".
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    time.remove(seconds);
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ") + locale.toString(local.time(), time);
}

QString MessageBubble::sizeText(qint64 bytes)
{
    // Uses one decimal and powers of 1000, so 1500 bytes becomes "1.5 kB".
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString MessageBubble::symbolFor(const SupportAttachment& attachment)
{
    return attachment.contentType.startsWith(QLatin1String("image/")) ? QStringLiteral("photo")
                                                                      : QStringLiteral("paperclip");
}

int MessageBubble::idealPanelWidth() const
{
    int content = m_header->sizeHint().width();
    if (m_text) {
        // The widest text line is measured again only on the first call or after the text's font
        // changes. Each hard line counts unwrapped, and 2 pixels of slack are added per line.
        if (m_textWidth < 0 || m_textWidthFont != m_text->font()) {
            m_textWidthFont = m_text->font();
            const QFontMetrics metrics(m_textWidthFont);
            m_textWidth = 0;
            for (const QString& line : m_message.text.split(QLatin1Char('\n')))
                m_textWidth = std::max(m_textWidth, metrics.horizontalAdvance(line) + 2);
        }
        content = std::max(content, m_textWidth);
    }
    for (const ActionButton* link : m_links)
        content = std::max(content, link->sizeHint().width());
    return content + 2 * padding;
}

int MessageBubble::panelWidth(int width) const
{
    // Example: offered 400 with an ideal of 200 gives min(200, 340) = 200. Offered 100 gives
    // min(200, 40) = 40, raised to the floor of 80. Offered 50 gives 50, because the floor never
    // exceeds the whole width.
    return std::max(std::min(idealPanelWidth(), width - edgeGap), std::min(width, 80));
}

int MessageBubble::heightForWidth(int width) const
{
    const int h = m_panel->heightForWidth(panelWidth(width));
    // A zero or negative answer from the panel falls back to its plain size hint height.
    return h > 0 ? h : m_panel->sizeHint().height();
}

QSize MessageBubble::sizeHint() const
{
    // Asks for the ideal panel width plus the gap, so at that width `panelWidth` yields the ideal.
    const int w = idealPanelWidth() + edgeGap;
    return {w, heightForWidth(w)};
}

QSize MessageBubble::minimumSizeHint() const
{
    return {80 + edgeGap, m_header->sizeHint().height() + 2 * padding};
}

void MessageBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = panelWidth(width());
    // The panel fills the full height, and its free side depends on the sender.
    m_panel->setGeometry(m_message.fromStaff ? 0 : width() - w, 0, w, height());
}
