#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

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
QStringList lowContrastTexts(const QWidget* root, double least);

// Texts of the program's own that do not show whole: an elided label, a
// wrapped label with a word wider than itself, a button, box or segment
// narrower than its title. A link with a fixed ending (a file and its size)
// may shorten its name but must show the ending; labels named in
// `nameLabels` (object names) show names and may elide.
QStringList cutTexts(const QWidget* root, const QSet<QString>& nameLabels = {});
