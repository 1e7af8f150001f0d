#pragma once

#include "PaletteStyle.h"

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QVarLengthArray>

#include <optional>
#include <utility>

// A plain-text label in one of the palette style's tones, which it works out
// again whenever the palette changes (light and dark). Elided, it keeps to one
// line and gives way with "…" where the room ends: at the end, or in the middle
// so that the beginning and the end of an output line stay readable.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    using Tone = PaletteStyle::Tone;

    explicit ToneLabel(const QString& text = {}, Tone tone = Tone::Primary, QWidget* parent = nullptr);

    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    // Elided at the end (true) or not at all (false).
    void setElided(bool elided) { setElideMode(elided ? Qt::ElideRight : Qt::ElideNone); }
    void setElideMode(Qt::TextElideMode mode);
    bool isElided() const { return m_elideMode != Qt::ElideNone; }
    // What is drawn at the current width.
    QString displayedText() const;
    // The colour the text is drawn in now.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // QLabel's, kept for the label as it is: one layout pass asks the same
    // width several times, and each answer lays the whole text out anew.
    int heightForWidth(int width) const override;
    // A wrapping label is at least as tall as each of these texts would make
    // it, whatever it shows now: a line whose figures grow keeps its height.
    void setRoomFor(const QStringList& texts);
    QStringList roomFor() const { return m_roomFor; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTone();

    int wrappedHeight(const QString& text, int width) const;

    Tone m_tone;
    QStringList m_roomFor;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    bool m_applying = false;
    // The elided text with what it was worked out for.
    struct Elision {
        QString text;
        QFont font;
        int width;
        Qt::TextElideMode mode;
        QString shown;
    };
    mutable std::optional<Elision> m_elision;
    // Heights for the last few widths asked (a layout pass asks its own width
    // and the label's), with everything else of the label they depend on.
    struct WrapState {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        bool wordWrap;
        int margin;
        int indent;
        QMargins contents;
        Qt::TextFormat format;
        Qt::LayoutDirection direction;
        int frameWidth;
        int dpi;
        QStringList roomFor;
        bool operator==(const WrapState& other) const = default;
    };
    WrapState wrapState() const;
    mutable std::optional<WrapState> m_heightsFor;
    mutable QVarLengthArray<std::pair<int, int>, 4> m_heights;  // width, height
};
