/*
 * Lays out a Row: an optional symbol, a title above a wrapping subtitle, an optional trailing
 * view, and a divider unless the row is last. The two labels are kept as members, so title,
 * subtitle and setSubtitle read and change the texts after construction.
 */
#include "Row.h"
#include "PaletteStyle.h"

#include "Divider.h"
#include "ToneLabel.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

Row::Row(std::optional<QString> symbol, const QString& title, const QString& subtitle, bool last, QWidget* trailing,
         QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_last(last)
    , m_trailing(trailing)
    , m_title(new ToneLabel(title, PaletteStyle::Tone::Primary))
    , m_subtitle(new ToneLabel(subtitle, PaletteStyle::Tone::Secondary))
{
    m_title->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body, QFont::DemiBold));
    m_subtitle->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Caption));
    m_subtitle->setWordWrap(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    // With no symbol, no image and no gap are added, so the texts start at the left margin.
    if (m_symbol) {
        auto* image = new SymbolLabel(*m_symbol, 18, PaletteStyle::Tone::Secondary);
        image->setFrameWidth(24);
        line->addWidget(image, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The texts take the room; a gap of at least 12 points (plus the row's spacing) stays before the trailing view.
    line->addLayout(texts, 1);
    if (m_trailing) {
        // This fixed spacing adds to the line's spacing of 12, so the trailing view sits at least
        // 24 points from the texts.
        line->addSpacing(12);
        line->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    outer->addLayout(line);

    // A last row leaves m_divider null, which hasDivider reports as false.
    if (!m_last) {
        m_divider = new Divider(Qt::Horizontal, 14);
        outer->addWidget(m_divider);
    }
}

QString Row::title() const
{
    return m_title->text();
}

QString Row::subtitle() const
{
    return m_subtitle->text();
}

// Only the subtitle can be changed later; the title stays as it was given at construction.
void Row::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
}
