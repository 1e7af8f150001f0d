/*
 * Lays out a symbol and a word-wrapped text side by side in one tone, both centred vertically,
 * with the symbol two pixels larger than the text style's pixel size.
 */
#include "SetupIconLabel.h"

#include "SetupLabel.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>

SetupIconLabel::SetupIconLabel(const QString& symbol, const QString& text, SetupStyle::Tone tone,
                               SetupStyle::TextStyle style, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_symbol(new SymbolLabel(symbol, SetupStyle::pixelSize(style) + 2, tone))
    , m_text(new SetupLabel(text, tone))
{
    m_text->setFont(SetupStyle::textStyle(style));
    m_text->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Stretch 1 gives the text all spare width, so the symbol keeps its size while the text wraps.
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
}

QString SetupIconLabel::text() const { return m_text->text(); }

QString SetupIconLabel::symbolName() const { return m_symbol->symbolName(); }
