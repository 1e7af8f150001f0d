#pragma once

#include "PaletteStyle.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

// A button without a bezel: a symbol, a title or both, in one of the menu's
// colours. Pressed it dims; with a hover highlight it shows a faint rounded
// background under the pointer (the toolbar's buttons). Given a menu it opens
// that menu below itself and shows a small chevron.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    // The title is shown as it is, "&" included; setText() takes Qt's label
    // form (see Mnemonics).
    explicit PlainButton(const QString& text, QWidget* parent = nullptr);

    void setSymbol(const QString& name, int pixelSize);
    QString symbolName() const { return m_symbol; }
    void setTone(PaletteStyle::Tone tone);
    void setHoverHighlight(bool on);
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    // Opens the menu below the button, as a click does.
    void showMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override {}

private:
    bool m_keyboardFocus = false;
    QMargins padding() const;
    int gap() const { return 4; }
    int chevronWidth() const;

    QString m_symbol;
    int m_symbolSize = 0;
    PaletteStyle::Tone m_tone = PaletteStyle::Tone::Primary;
    bool m_hoverHighlight = false;
    bool m_hovered = false;
    QPointer<QMenu> m_menu;
};
