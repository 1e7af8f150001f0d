#pragma once

#include "SetupStyle.h"

#include <QWidget>

// One symbol image, drawn in a tone at a given size, centred in its frame.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int pixelSize, SetupStyle::Tone tone, QWidget* parent = nullptr);

    void setSymbol(const QString& name, SetupStyle::Tone tone);
    QString symbolName() const { return m_name; }
    SetupStyle::Tone tone() const { return m_tone; }
    // A fixed frame wider than the symbol (the design centres symbols in columns).
    void setFrameWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_pixelSize;
    SetupStyle::Tone m_tone;
    int m_frameWidth = 0;
};
