#pragma once

#include <QPushButton>

#include <optional>

// The buttons of a window's pages: the desktop's standard button, the filled
// button in the brand colour for the main action of a page, and a link.
// Large buttons are the taller size the design uses for a page's main actions;
// small ones the lower, tighter size of controls in a crowded row.
// A push button, unlike PlainButton and ProminentButton: it takes part in the
// page's default-button handling (Return) and wears the desktop's bezel.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Standard, Prominent, Link };
    enum class Size { Small, Regular, Large };

    // The title is shown as it is, "&" included; setText() takes Qt's label
    // form (see Mnemonics).
    ActionButton(const QString& title, Kind kind, Size size = Size::Regular, QWidget* parent = nullptr);

    void setSymbol(const std::optional<QString>& symbol);
    // A link whose title is a name with a fixed ending (a file and its size):
    // the ending is always shown whole, and where the link gets less than its
    // width the name gives way in the middle with "…".
    void setTitleSuffix(const QString& suffix);
    QString titleSuffix() const { return m_suffix; }
    // The title as drawn at the current width, suffix included.
    QString displayedTitle() const;
    // The title's pixel size (13 unless set, 11 for small buttons); the font follows the palette
    // style's system font, so set the size here rather than a font.
    void setTextSize(int pixelSize);
    std::optional<QString> symbol() const { return m_symbol; }
    Kind kind() const { return m_kind; }
    Size controlSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyLook();
    // Whether the focus came by keyboard, which the ring shows.
    bool showsFocusRing() const;

    Kind m_kind;
    Size m_size;
    std::optional<QString> m_symbol;
    bool m_applying = false;
    bool m_keyboardFocus = false;
    int m_textSize;
    QString m_suffix;
};
