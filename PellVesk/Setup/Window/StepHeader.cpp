/*
 * Builds a page header from two tone labels stacked six points apart: a bold 22-point title in the
 * primary tone over a word-wrapped body-text explanation in the secondary tone. The accessors read
 * the text back from those labels.
 */
#include "StepHeader.h"
#include "PaletteStyle.h"

#include "ToneLabel.h"

#include <QVBoxLayout>

StepHeader::StepHeader(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_title(new ToneLabel(title, PaletteStyle::Tone::Primary))
    , m_text(new ToneLabel(text, PaletteStyle::Tone::Secondary))
{
    m_title->setFont(PaletteStyle::systemFont(22, QFont::Bold));
    m_text->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body));
    m_text->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    // Expanding horizontally, the header takes the page's full width, and the wrapped explanation
    // breaks its lines to that width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString StepHeader::title() const
{
    return m_title->text();
}

QString StepHeader::text() const
{
    return m_text->text();
}
