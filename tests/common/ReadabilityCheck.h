#pragma once

#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QColor;
class QImage;
class QWidget;

// What a reader would miss, found on the texts the widgets under root show.

// The contrast of two colours as WCAG counts it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// Every shown text under root (labels, selectable texts, enabled buttons,
// check boxes, segments) against its background, sampled from a grab of
// root's window: the most frequent colour of the widget's area is taken as its
// background, the pixel farthest from it as its text. Each text below `least`
// is named with its ratio.
// A widget that paints its text itself, beside a mark of its own, may be
// measured on the text's area alone: `textArea` gives that area (in the
// widget's coordinates) and the text, or nothing for widgets it does not know.
struct TextArea {
    QString text;
    QRect area;
};
using TextAreas = std::function<std::optional<TextArea>(const QWidget*)>;
QStringList lowContrastTexts(const QWidget* root, double least, const TextAreas& textArea = {});

// Texts of the program's own that do not show whole: an elided label, a
// wrapped label with a word wider than itself, a button, box or segment
// narrower than its title. A link with a fixed ending (a file and its size)
// may shorten its name but must show the ending; labels named in
// `nameLabels` (object names) show names and may elide.
QStringList cutTexts(const QWidget* root, const QSet<QString>& nameLabels = {});
