#pragma once

#include "MenuStyle.h"

#include <QLabel>

// A label in one of the menu's colours, which it works out again whenever the
// palette changes (light and dark). With elision on it keeps to one line and
// cuts the text with "…" where the room ends.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToneLabel(const QString& text, MenuStyle::Tone tone = MenuStyle::Tone::Primary,
                       QWidget* parent = nullptr);

    void setTone(MenuStyle::Tone tone);
    MenuStyle::Tone tone() const { return m_tone; }
    void setElided(bool elided);
    bool isElided() const { return m_elided; }
    // The colour the text is drawn in now.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTone();

    MenuStyle::Tone m_tone;
    bool m_elided = false;
    bool m_applying = false;
};
