/*
 * Lays out a capsule with a symbol label at the left, a remove button at the right, and the name
 * painted between them, elided in the middle to fit the room left. resizeEvent places the two
 * children. nameRect computes the gap between them for both displayedName and paintEvent. A click
 * on the remove button is forwarded as removeRequested.
 */
#include "Chip.h"

#include "PaletteStyle.h"
#include "PlainButton.h"
#include "SymbolLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace {

constexpr int sidePadding = 8;
constexpr int verticalPadding = 3;
constexpr int spacing = 4;
constexpr int symbolSize = 12;

}  // namespace

Chip::Chip(const QString& symbol, const QString& name, int maximumWidth, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_maximumWidth(maximumWidth)
    , m_symbol(new SymbolLabel(symbol, symbolSize, PaletteStyle::Tone::Secondary, this))
    , m_remove(new PlainButton(QString(), this))
{
    m_remove->setSymbol(QStringLiteral("xmark.circle.fill"), 12);
    m_remove->setTone(PaletteStyle::Tone::Secondary);
    // A signal-to-signal connection: each click of the button re-emits as removeRequested.
    connect(m_remove, &QAbstractButton::clicked, this, &Chip::removeRequested);
    // The maximum width acts twice: as the widget's limit, and as a cap in both size hints.
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The whole name, for a chip that had to shorten it; markup in a file
    // name stays text.
    setToolTip(Qt::convertFromPlainText(name, Qt::WhiteSpaceNormal));
}

QString Chip::symbolName() const
{
    return m_symbol->symbolName();
}

void Chip::setRemoveToolTip(const QString& text)
{
    m_remove->setToolTip(Qt::convertFromPlainText(text));
}

QString Chip::displayedName() const
{
    // When the chip is too narrow for any name, the room is clamped to 0 and the elided text is
    // empty.
    return QFontMetrics(font()).elidedText(m_name, Qt::ElideMiddle, std::max(0, nameRect().width()));
}

QSize Chip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra pixel keeps a name laid out at exactly its hint from being elided.
    const int content =
        symbolSize + spacing + metrics.horizontalAdvance(m_name) + 1 + spacing + m_remove->sizeHint().width();
    const int h = std::max({metrics.height(), symbolSize, m_remove->sizeHint().height()}) + 2 * verticalPadding;
    // For example, with a maximum of 200 and content of 230, the hint is min(200, 246) = 200, and
    // the name is then drawn elided.
    return {std::min(m_maximumWidth, content + 2 * sidePadding), h};
}

QSize Chip::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // The minimum leaves room for about two letters around an ellipsis, with the symbol and the
    // button.
    const int content = symbolSize + spacing + metrics.horizontalAdvance(QStringLiteral("a…z")) + spacing
                        + m_remove->sizeHint().width();
    return {std::min(m_maximumWidth, content + 2 * sidePadding), sizeHint().height()};
}

QRect Chip::nameRect() const
{
    const int left = sidePadding + symbolSize + spacing;
    // The right bound mirrors where resizeEvent puts the remove button, less the spacing.
    const int right = width() - sidePadding - m_remove->sizeHint().width() - spacing;
    return {left, 0, std::max(0, right - left), height()};
}

// The children are placed by hand: the name is drawn in between, in
// whatever room the chip was given.
void Chip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize removeSize = m_remove->sizeHint();
    m_symbol->setGeometry(sidePadding, (height() - symbolSize) / 2, symbolSize, symbolSize);
    m_remove->setGeometry(width() - sidePadding - removeSize.width(), (height() - removeSize.height()) / 2,
                          removeSize.width(), removeSize.height());
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box(rect());
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // The fill is a faint tint of the primary colour, slightly stronger on a dark palette (0.14
    // against 0.08).
    painter.fillPath(capsule, PaletteStyle::withAlpha(PaletteStyle::primary(palette()),
                                                      PaletteStyle::isDark(palette()) ? 0.14 : 0.08));
    painter.setPen(PaletteStyle::primary(palette()));
    painter.setFont(font());
    painter.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedName());
}
