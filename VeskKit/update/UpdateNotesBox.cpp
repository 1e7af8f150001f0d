#include "UpdateNotesBox.h"

#include "PaletteStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int padding = 10;
constexpr qreal cornerRadius = 8;

}  // namespace

UpdateNotesBox::UpdateNotesBox(QWidget* parent)
    : QWidget(parent)
    , m_text(new QTextEdit(this))
{
    // The notes come from the server: plain text only, nothing in them is a
    // link or markup.
    m_text->setAcceptRichText(false);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body));
    // Selected by a click, not focused when the window opens (no caret).
    m_text->setFocusPolicy(Qt::ClickFocus);
    // The field behind shows through; the rest of the palette follows the window's.
    QPalette clear = m_text->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        clear.setColor(group, QPalette::Base, Qt::transparent);
    m_text->setPalette(clear);
    m_text->document()->setDocumentMargin(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(m_text);
}

void UpdateNotesBox::setNotes(const QString& notes)
{
    if (notes == m_text->toPlainText())
        return;
    m_text->setPlainText(notes);
    fitHeight();
}

QString UpdateNotesBox::notes() const
{
    return m_text->toPlainText();
}

void UpdateNotesBox::fitHeight()
{
    // The text's height at the width it has, without a scroll bar; capped.
    const int width = this->width() - 2 * padding;
    if (width <= 0)
        return;
    QTextDocument* document = m_text->document();
    document->setTextWidth(width);
    const int textHeight = qCeil(document->documentLayout()->documentSize().height());
    m_text->setFixedHeight(qMin(textHeight, maxTextHeight));
    if (textHeight > maxTextHeight)
        document->setTextWidth(width - m_text->verticalScrollBar()->sizeHint().width());
}

void UpdateNotesBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void UpdateNotesBox::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        fitHeight();
}

void UpdateNotesBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath field;
    field.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    const QColor secondary = PaletteStyle::secondary(palette());
    painter.fillPath(field, PaletteStyle::withAlpha(secondary, secondary.alphaF() * 0.08));
}
