#include "SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QTextDocument>

SelectableText::SelectableText(PaletteStyle::Tone tone, QWidget* parent)
    : QTextEdit(parent)
    , m_tone(tone)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    // The background is whatever lies behind: Base is clear (applyTone) and
    // nothing fills. A style sheet would do the same, but Qt then stops
    // handing the parent's palette changes on to the text, which kept the
    // colours of the theme it was made in.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Selectable with the mouse (and copied with the keyboard once clicked),
    // but no stop of its own on the way through a window with Tab.
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Any change of the text (or of its formats) makes the known heights old.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { m_heights.clear(); });
    applyTone();
}

void SelectableText::setTone(PaletteStyle::Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    applyTone();
}

void SelectableText::setText(const QString& text)
{
    if (text == toPlainText())
        return;
    setPlainText(text);
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    // A layout pass asks at the same few widths again and again; each answer
    // lays the whole text out in a copy of the document.
    if (m_heightsFont != font()) {
        m_heights.clear();
        m_heightsFont = font();
    }
    for (const Height& known : std::as_const(m_heights)) {
        if (known.width == width)
            return known.height;
    }
    QTextDocument* copy = document()->clone();
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width));
    const int h = std::max(int(std::ceil(copy->size().height())), fontMetrics().height());
    delete copy;
    if (m_heights.size() >= 4)
        m_heights.removeFirst();
    m_heights.append({width, h});
    return h;
}

QSize SelectableText::sizeHint() const
{
    const int w = minimumWidth() == maximumWidth() && minimumWidth() > 0 ? minimumWidth() : std::max(width(), 200);
    return {w, heightForWidth(w)};
}

QSize SelectableText::minimumSizeHint() const
{
    return {40, fontMetrics().height()};
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    if (wanted != height())
        updateGeometry();
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (!m_applying && PaletteStyle::touchesTone(event))
        PaletteStyle::applyToneNowAndLater(this, [this] { applyTone(); });
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void SelectableText::applyTone()
{
    if (m_applying)
        return;
    m_applying = true;
    QPalette own = PaletteStyle::tonedPalette(*this, m_tone);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::Base, Qt::transparent);
    setPalette(own);
    m_applying = false;
}
