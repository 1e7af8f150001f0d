#pragma once

#include "PaletteStyle.h"

#include <QStringList>
#include <QWidget>

// Plain text that wraps over at most a given number of lines; what does not
// fit ends the last line with "…". Its height follows its width. Nothing in
// the text is read as markup.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(int maximumLines, PaletteStyle::Tone tone = PaletteStyle::Tone::Primary, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTone(PaletteStyle::Tone tone);
    int maximumLines() const { return m_maximumLines; }
    // The lines as drawn at a width (the current one when none is given).
    // They are laid out once per width, text and font.
    QStringList displayedLines(int width = -1) const;
    // The same clamp for any text: the lines `text` takes in `font` at
    // `width`, at most `maximumLines` of them, the last one cut with "…".
    static QStringList clampedLines(const QString& text, const QFont& font, int width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    int m_maximumLines;
    PaletteStyle::Tone m_tone;
    mutable int m_linesWidth = -1;  // the width m_lines were laid out at; -1: none yet
    mutable QStringList m_lines;
};
