/*
 * Styles a monospaced line edit with a stylesheet worked out from the surrounding palette. The
 * stylesheet is worked out again whenever the field's palette or its parent changes.
 */
#include "SetupTextField.h"

#include "PaletteStyle.h"

#include <QApplication>
#include <QEvent>

SetupTextField::SetupTextField(const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setFont(PaletteStyle::monospaced(PaletteStyle::TextStyle::Body));
    applyLook();
}

void SetupTextField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyLook();
}

void SetupTextField::applyLook()
{
    // The flag makes a nested call during setStyleSheet return at once, so the look is applied
    // only once per change.
    if (m_applying)
        return;
    m_applying = true;
    // The parent's palette is read rather than the field's own, so the colours match the card the
    // field sits on. Before a parent is set, the application palette is used.
    const QPalette surrounding = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const bool dark = PaletteStyle::isDark(surrounding);
    QColor border = PaletteStyle::primary(surrounding);
    border.setAlphaF(dark ? 0.28 : 0.22);
    const QColor fill = dark ? surrounding.color(QPalette::Window).lighter(118) : surrounding.color(QPalette::Base);
    QColor focus = PaletteStyle::accent(surrounding);
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 5px; background: %2;"
                                 " padding: 2px 6px; min-height: 20px; }"
                                 "QLineEdit:focus { border: 1px solid %3; }")
                      .arg(border.name(QColor::HexArgb), fill.name(), focus.name()));
    m_applying = false;
}
