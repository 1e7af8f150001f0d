/*
 * A warning box: an orange triangle at the top left and a wrapping, selectable message over a
 * rounded, faintly orange background. The message label is kept so the text can be read or
 * replaced later; the owner decides when the box is visible.
 */
#include "ErrorNote.h"
#include "PaletteStyle.h"

#include "ToneLabel.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

ErrorNote::ErrorNote(const QString& message, QWidget* parent)
    : QWidget(parent)
    , m_message(new ToneLabel(message, PaletteStyle::Tone::Primary))
{
    m_message->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    m_message->setWordWrap(true);
    // The text can be selected by mouse and keyboard so it can be copied, and the I-beam cursor
    // signals this.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_message->setCursor(Qt::IBeamCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* triangle =
        new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14, PaletteStyle::Tone::SignalOrange);
    layout->addWidget(triangle, 0, Qt::AlignTop);
    // Stretch 1 gives the message all spare width, and both widgets align to the top so the
    // triangle stays beside the first line of a wrapped message.
    layout->addWidget(m_message, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString ErrorNote::message() const
{
    return m_message->text();
}

void ErrorNote::setMessage(const QString& message)
{
    m_message->setText(message);
}

void ErrorNote::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = PaletteStyle::signalOrange(palette());
    // The fill is the signal orange at 10% opacity, with no outline.
    fill.setAlphaF(0.1);
    painter.fillPath(path, fill);
}
