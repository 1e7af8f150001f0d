#pragma once

#include "SetupStyle.h"

#include <QWidget>

// One line of text that never wraps: when it is too long its middle gives way
// to an ellipsis, so the beginning and the end of an output line stay readable.
class SetupElidedLabel : public QWidget {
    Q_OBJECT
public:
    SetupElidedLabel(const QString& text, SetupStyle::Tone tone, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // What is drawn at the current width.
    QString displayedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    SetupStyle::Tone m_tone;
};
