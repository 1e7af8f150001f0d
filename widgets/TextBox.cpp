/*
 * Puts an AttachingTextEdit inside a rounded panel with 6 px margins: the panel paints the fill
 * and the outline, and the editor, with a transparent Base, draws only its text. The outline
 * depends on the editor's focus, so an event filter on the editor repaints the panel when that
 * focus changes. The editor's colours are rebuilt from the box's palette whenever a tone-related
 * change reaches the box.
 */
#include "TextBox.h"

#include "AttachingTextEdit.h"

#include <QEvent>
#include <QVBoxLayout>

TextBox::TextBox(QWidget* parent)
    : RoundedPanel(6, parent)
    , m_editor(new AttachingTextEdit(this))
{
    // The Active Base colour is used in every state, so the background stays the same when the
    // window is inactive.
    setFill([](const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Base); });
    // The outline of TextField: the accent's while the editor has the focus.
    setStroke([this](const QPalette& palette) {
        return m_editor->hasFocus() ? PaletteStyle::withAlpha(PaletteStyle::accent(palette), 0.8)
                                    : PaletteStyle::withAlpha(PaletteStyle::secondary(palette), 0.3);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(PaletteStyle::systemFont(13));
    m_editor->setTabChangesFocus(true);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(4);
    // Focus given to the box is passed on to the editor, which is the widget the outline checks.
    setFocusProxy(m_editor);
    m_editor->installEventFilter(this);
    applyColors();
}

bool TextBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return RoundedPanel::eventFilter(watched, event);
}

void TextBox::setPlaceholder(const QString& text)
{
    m_editor->setPlaceholderText(text);
}

QString TextBox::placeholder() const
{
    return m_editor->placeholderText();
}

bool TextBox::showsPlaceholder() const
{
    return !m_editor->placeholderText().isEmpty() && m_editor->document()->isEmpty();
}

void TextBox::setPreferredHeight(int height)
{
    m_preferredHeight = height;
    updateGeometry();
}

QSize TextBox::sizeHint() const
{
    QSize hint = RoundedPanel::sizeHint();
    // The default of -1, and any height of zero or below, leaves the panel's own hint height.
    if (m_preferredHeight > 0)
        hint.setHeight(m_preferredHeight);
    return hint;
}

void TextBox::changeEvent(QEvent* event)
{
    RoundedPanel::changeEvent(event);
    if (PaletteStyle::touchesTone(event))
        PaletteStyle::applyToneNowAndLater(this, [this] { applyColors(); });
}

// The box paints the background; the editor only its text, and the
// placeholder in the tertiary tone.
void TextBox::applyColors()
{
    // The flag stops a call made while the editor's palette is being set from applying the colours
    // a second time.
    if (m_applying)
        return;
    m_applying = true;
    QPalette own = m_editor->palette();
    const QPalette outer = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Base, Qt::transparent);
        // Every group takes the box's Active text colour, so the text does not change colour when
        // the window is inactive or the editor disabled.
        own.setColor(group, QPalette::Text, outer.color(QPalette::Active, QPalette::Text));
        own.setColor(group, QPalette::PlaceholderText, PaletteStyle::tertiary(outer));
    }
    m_editor->setPalette(own);
    m_applying = false;
}
