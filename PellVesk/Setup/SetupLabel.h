#pragma once

#include "SetupStyle.h"

#include <QLabel>

// A text in one of the design's tones (primary, secondary, green …). The tone
// is worked out from the surrounding palette, and again whenever that changes,
// so the text stays legible when the desktop switches between light and dark.
class SetupLabel : public QLabel {
    Q_OBJECT
public:
    explicit SetupLabel(const QString& text = {}, SetupStyle::Tone tone = SetupStyle::Tone::Primary,
                        QWidget* parent = nullptr);

    void setTone(SetupStyle::Tone tone);
    SetupStyle::Tone tone() const { return m_tone; }
    // The colour the text is drawn in right now.
    QColor toneColor() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    SetupStyle::Tone m_tone;
    bool m_applying = false;
};
