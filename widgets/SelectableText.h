#pragma once

#include "PaletteStyle.h"

#include <QTextEdit>

// Text that wraps over as many lines as it needs (breaking long words where
// it must) and that the user can select with the mouse and copy. Its height
// follows its width; it never scrolls. It is no Tab stop.
class SelectableText : public QTextEdit {
    Q_OBJECT
public:
    explicit SelectableText(PaletteStyle::Tone tone = PaletteStyle::Tone::Primary, QWidget* parent = nullptr);

    void setTone(PaletteStyle::Tone tone);
    PaletteStyle::Tone tone() const { return m_tone; }
    void setText(const QString& text);
    QString text() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    PaletteStyle::Tone m_tone;
    bool m_applying = false;
    // Heights the layouts asked for, by width, while text and font stay.
    struct Height {
        int width;
        int height;
    };
    mutable QList<Height> m_heights;
    mutable QFont m_heightsFont;
};
