/*
 * Shows the manager's failure message as a fixed-width strip: a warning symbol, a wrapping
 * selectable message and a dismiss button, all top-aligned in one row, over the background that
 * paintEvent fills. The dismiss button only emits dismissRequested; clearing or hiding the banner
 * is left to whoever listens.
 */
#include "ErrorBanner.h"

#include "MenuStyle.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "SelectableText.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

ErrorBanner::ErrorBanner(int width, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(width);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);

    const QFont caption = PaletteStyle::font(TextStyle::Caption);
    const int lineHeight = QFontMetrics(caption).height();
    // The symbol sits on the first line of the message.
    auto* symbol = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, Tone::Orange, this);
    // The symbol is one caption line tall, so with top alignment it stays level with the message's
    // first line however many lines follow.
    symbol->setFixedSize(11, lineHeight);
    row->addWidget(symbol, 0, Qt::AlignTop);

    m_text = new SelectableText(Tone::Primary, this);
    m_text->setObjectName(QStringLiteral("message"));
    m_text->setFont(caption);
    row->addWidget(m_text, 1, Qt::AlignTop);

    m_dismiss = new PlainButton(QString(), this);
    m_dismiss->setObjectName(QStringLiteral("dismiss"));
    m_dismiss->setSymbol(QStringLiteral("xmark"), 10);
    m_dismiss->setTone(Tone::Secondary);
    m_dismiss->setToolTip(QStringLiteral("Meldung schließen"));
    m_dismiss->setFixedHeight(lineHeight);
    connect(m_dismiss, &QAbstractButton::clicked, this, &ErrorBanner::dismissRequested);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);

    // The message's column has a known width, so its height is known too.
    const QMargins margins = row->contentsMargins();
    // The message gets the width left after both margins, the symbol, the button and the two gaps
    // between the three items: for a width of 352, margins of 10 and 10, an 11-pixel symbol, a
    // 20-pixel button and 2 × 6 spacing, that is 289 pixels.
    m_text->setFixedWidth(width - margins.left() - margins.right() - symbol->width() - m_dismiss->sizeHint().width()
                          - 2 * row->spacing());
}

void ErrorBanner::setMessage(const QString& message)
{
    m_text->setText(message);
}

QString ErrorBanner::message() const
{
    return m_text->text();
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), MenuStyle::bannerBackground(palette()));
}
