/*
 * Finds readability problems in a widget tree: low text contrast, measured on a grab of the
 * window, and text cut short for lack of width. lowContrastTexts takes each visible widget with
 * text, from the caller's textArea hook or else from shownText. It counts the pixel colours in the
 * part on screen, takes the most common as the background, and reports widgets where no colour
 * reaches the limit. cutTexts compares what each kind of text widget needs with its width, using
 * font metrics or size hints. Both return one line of text per problem.
 */
#include "ReadabilityCheck.h"

#include "ActionButton.h"
#include "CheckBox.h"
#include "ClampedLabel.h"
#include "Mnemonics.h"
#include "PlainButton.h"
#include "SegmentButton.h"
#include "SelectableText.h"
#include "ToneLabel.h"

#include <QColor>
#include <QHash>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace {

double channel(double c)
{
    // Linearises one sRGB channel in 0..1: values up to 0.04045 scale linearly, larger ones follow
    // the power curve. For example, 0.5 gives (0.555/1.055)^2.4 ≈ 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c)
{
    // Relative luminance weights green most; white gives 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QString nameOf(const QWidget* widget)
{
    // Class name, plus #objectName when one is set, so a report points to a specific widget.
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// The text a widget shows, empty for one that shows none.
QString shownText(const QWidget* w)
{
    if (const auto* label = qobject_cast<const ToneLabel*>(w))
        return label->text();
    if (const auto* text = qobject_cast<const SelectableText*>(w))
        return text->text();
    if (const auto* clamped = qobject_cast<const ClampedLabel*>(w))
        return clamped->text();
    // A disabled segment or link reports no text, which leaves it out of the contrast check.
    if (const auto* segment = qobject_cast<const SegmentButton*>(w))
        return w->isEnabled() ? segment->title() : QString();
    if (const auto* link = qobject_cast<const ActionButton*>(w))
        return w->isEnabled() ? link->displayedTitle() : QString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (!w->isEnabled())
            return {};
        // Mnemonics::shown gives these buttons' text as displayed. Other button kinds fall through
        // to the QLabel test and then return empty.
        if (qobject_cast<const PlainButton*>(w) || qobject_cast<const QCheckBox*>(w)
            || qobject_cast<const QPushButton*>(w))
            return Mnemonics::shown(button->text());
    }
    // The desktop's own labels: a message box's texts.
    if (const auto* label = qobject_cast<const QLabel*>(w); label && label->pixmap().isNull())
        return label->text();
    return {};
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // Adds 0.05 to both luminances and divides the lighter by the darker. The result runs from 1
    // for equal colours up to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList lowContrastTexts(const QWidget* root, double least, const TextAreas& textArea)
{
    QStringList problems;
    const QWidget* window = root->window();
    // The whole window is grabbed once, so each widget's pixels include whatever is painted over
    // or under it. grab is not const, hence the cast.
    const QImage shot = const_cast<QWidget*>(window)->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    QList<const QWidget*> widgets{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        widgets.append(w);
    for (const QWidget* w : widgets) {
        // When the caller's hook gives a TextArea, its text and rectangle replace the widget's own
        // text and its full visible area.
        const std::optional<TextArea> own = textArea ? textArea(w) : std::nullopt;
        const QString text = own ? own->text : shownText(w);
        if (!w->isVisible() || text.trimmed().isEmpty())
            continue;
        // What of the widget is on screen: its scroll area may hide a part.
        const QRect seen = own ? (w->visibleRegion() & own->area).boundingRect() : w->visibleRegion().boundingRect();
        if (seen.isEmpty())
            continue;
        // Maps widget coordinates into the window, then scales them by the grab's device pixel
        // ratio, because the image holds physical pixels. At ratio 2, a 10×10 area becomes 20×20.
        const QRect area(w->mapTo(window, seen.topLeft()) * ratio, seen.size() * ratio);
        // Clipping to the image keeps every pixel() call inside its bounds.
        const QRect inside = area & shot.rect();
        QHash<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[shot.pixel(x, y)];
        // The most frequent colour is taken as the background. On a tie, the colour the hash
        // visits first wins.
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        // best starts at 1, the ratio of a colour with itself. It rises to the strongest contrast
        // any pixel colour has against the background.
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrastRatio(QColor(it.key()), QColor(background)));
        // The report reads like ToneLabel#name "text": 3.10:1 on #ffffff, with the text cut to 40
        // characters.
        if (best < least)
            problems.append(QStringLiteral("%1 \"%2\": %3:1 on %4")
                                .arg(nameOf(w), text.left(40))
                                .arg(best, 0, 'f', 2)
                                .arg(QColor(background).name()));
    }
    return problems;
}

QStringList cutTexts(const QWidget* root, const QSet<QString>& nameLabels)
{
    QStringList problems;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Only root's descendants are checked, not root itself, and only those visible within root and
    // wider than zero.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0)
            continue;
        const QFontMetrics metrics(w->font());
        const QString where = nameOf(w);
        if (const auto* label = qobject_cast<const ToneLabel*>(w)) {
            // Labels whose object names are in nameLabels are skipped.
            if (label->text().isEmpty() || nameLabels.contains(label->objectName()))
                continue;
            // An eliding label is flagged only when the text it shows differs from its full text.
            if (label->isElided() && label->displayedText() != label->text())
                problems.append(
                    QStringLiteral("elided: %1 \"%2\" shows \"%3\"").arg(where, label->text(), label->displayedText()));
            const int room = label->contentsRect().width();
            // A wrapping label can break between words but not inside one, so only a single word
            // wider than the room counts as cut. A label that neither wraps nor elides is cut when
            // its whole text is wider than the room.
            if (label->wordWrap()) {
                for (const QString& word : label->text().split(blanks, Qt::SkipEmptyParts))
                    if (metrics.horizontalAdvance(word) > room)
                        problems.append(QStringLiteral("cut in a word: %1 \"%2\" (%3 px) in %4 px")
                                            .arg(where, word)
                                            .arg(metrics.horizontalAdvance(word))
                                            .arg(room));
            } else if (!label->isElided() && metrics.horizontalAdvance(label->text()) > room) {
                problems.append(QStringLiteral("cut: %1 \"%2\" needs %3 px, has %4")
                                    .arg(where, label->text())
                                    .arg(metrics.horizontalAdvance(label->text()))
                                    .arg(room));
            }
        } else if (const auto* segment = qobject_cast<const SegmentButton*>(w)) {
            if (segment->width() < segment->minimumSizeHint().width())
                problems.append(QStringLiteral("elided: %1 \"%2\" %3 px of %4")
                                    .arg(where, segment->title())
                                    .arg(segment->width())
                                    .arg(segment->minimumSizeHint().width()));
        } else if (const auto* link = qobject_cast<const ActionButton*>(w)) {
            // whole is the title as read on screen, with the mnemonic text from Mnemonics::shown
            // plus the suffix.
            const QString whole = Mnemonics::shown(link->text()) + link->titleSuffix();
            const QString shown = link->displayedTitle();
            if (link->kind() == ActionButton::Kind::Link) {
                // With a suffix, the shown title must still end with it, so shortening the main
                // part is allowed. Without a suffix, nothing may be dropped.
                if (!link->titleSuffix().isEmpty() ? !shown.endsWith(link->titleSuffix()) : shown != whole)
                    problems.append(QStringLiteral("cut: %1 \"%2\" shows \"%3\"").arg(where, whole, shown));
                if (metrics.horizontalAdvance(shown) > link->width())
                    problems.append(QStringLiteral("clipped: %1 \"%2\"").arg(where, shown));
            } else if (metrics.horizontalAdvance(whole) > link->width()) {
                problems.append(QStringLiteral("cut: %1 \"%2\" in %3 px").arg(where, whole).arg(link->width()));
            }
        } else if (qobject_cast<const PlainButton*>(w) || qobject_cast<const CheckBox*>(w)) {
            // Plain buttons and check boxes count as cut when narrower than their size hint.
            if (w->width() < w->sizeHint().width())
                problems.append(QStringLiteral("cut: %1 \"%2\" %3 px of %4")
                                    .arg(where, static_cast<const QAbstractButton*>(w)->text())
                                    .arg(w->width())
                                    .arg(w->sizeHint().width()));
        }
    }
    return problems;
}
