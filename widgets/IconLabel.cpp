/*
 * Shows a SymbolLabel and a word-wrapping ToneLabel side by side in one tone. The text and the
 * symbol name are read and written through those two children; only the tone is kept here.
 */
#include "IconLabel.h"

#include "SymbolLabel.h"
#include "ToneLabel.h"

#include <QHBoxLayout>

IconLabel::IconLabel(const QString& symbol, const QString& text, PaletteStyle::Tone tone, int pixelSize,
                     QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
    , m_symbol(new SymbolLabel(symbol, pixelSize + 2, tone))
    , m_text(new ToneLabel(text, tone))
{
    m_text->setFont(PaletteStyle::systemFont(pixelSize));
    m_text->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Only the text gets stretch, so it takes the spare width and wraps there while the symbol
    // keeps its own size.
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
}

QString IconLabel::text() const
{
    return m_text->text();
}

void IconLabel::setText(const QString& text)
{
    m_text->setText(text);
}

QString IconLabel::symbolName() const
{
    return m_symbol->symbolName();
}
