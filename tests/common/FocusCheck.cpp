/*
 * Finds the Tab stops of a window and judges whether each one visibly shows its focus. tabRound
 * walks the focus chain with real Tab key presses; focusLook grabs the area around a stop twice,
 * with and without the focus, and counts the pixels that differ, weighing them with contrastRatio;
 * showsFocus turns those counts into a verdict; tabTable ties the three together and names each
 * stop by stopName. Each step settles the event loop so that focus changes and repaints land
 * before the next grab or key press.
 */
#include "FocusCheck.h"

#include "ReadabilityCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>

namespace {

void settle()
{
    // Several passes, because an event handled in one pass can post further events, such as a
    // focus change that schedules a repaint; the short wait afterwards lets timers run too.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QTest::qWait(15);
}

// The widget that draws the stop: an editor's box where the box hands its
// focus on to it.
QWidget* drawnBy(QWidget* stop)
{
    QWidget* owner = stop;
    // Climbs only while the parent names the current widget as its focus proxy, so the outline of
    // an editor box is taken from the box and not from its inner field; a widget whose parent does
    // not proxy to it is its own owner.
    while (owner->parentWidget() && owner->parentWidget()->focusProxy() == owner)
        owner = owner->parentWidget();
    return owner;
}

// The caret stays on while a grab is taken rather than blinking.
class SteadyCaret {
public:
    SteadyCaret()
        : m_old(QApplication::cursorFlashTime())
    {
        // A flash time of 0 keeps the caret steady, so the two grabs differ by the focus and not
        // by the blink phase each one caught.
        QApplication::setCursorFlashTime(0);
    }
    ~SteadyCaret() { QApplication::setCursorFlashTime(m_old); }

private:
    int m_old;
};

}  // namespace

namespace FocusCheck {

QList<QWidget*> tabRound(QWidget* first, int most)
{
    first->setFocus(Qt::TabFocusReason);
    settle();
    QList<QWidget*> stops{first};
    for (int i = 0; i < most; ++i) {
        QWidget* from = QApplication::focusWidget();
        if (!from)
            break;
        QTest::keyClick(from, Qt::Key_Tab);
        settle();
        QWidget* now = QApplication::focusWidget();
        // A lost focus or a return to `first` ends the round; `most` caps a chain that cycles
        // without coming back to `first`.
        if (!now || now == first)
            break;
        stops.append(now);
    }
    return stops;
}

FocusLook focusLook(QWidget* stop, const QString& savePath)
{
    const SteadyCaret caret;
    QWidget* owner = drawnBy(stop);
    QWidget* window = owner->window();
    settle();
    const QPoint at = owner->mapTo(window, QPoint(0, 0));
    // The 3 px margin catches rings drawn just outside the widget; intersecting with the window's
    // rect keeps the grab inside the window for widgets at its edge.
    const QRect area = QRect(at, owner->size()).adjusted(-3, -3, 3, 3) & window->rect();
    const QImage focused = window->grab(area).toImage();
    if (!savePath.isEmpty())
        focused.save(savePath);
    stop->clearFocus();
    settle();
    FocusLook look;
    // The grab's perimeter: a 100×30 grab gives 2*(100+30)=260, so showsFocus then needs at least
    // 130 changed pixels.
    look.outline = 2 * (focused.width() + focused.height());
    // Nothing may have moved meanwhile, or every pixel would count as changed.
    if (owner->mapTo(window, QPoint(0, 0)) != at)
        return look;
    const QImage plain = window->grab(area).toImage();
    // The focus is put back after the plain grab, so the stop ends up focused as it was when it
    // came in.
    stop->setFocus(Qt::TabFocusReason);
    settle();
    if (plain.size() != focused.size())
        return look;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != plain.pixel(x, y)) {
                ++look.changed;
                if (contrastRatio(QColor(focused.pixel(x, y)), QColor(plain.pixel(x, y))) >= 3.0)
                    ++look.strong;
            }
    return look;
}

bool showsFocus(const FocusLook& look)
{
    // Both conditions must hold: at least 10 pixels changing at 3:1, and changed pixels numbering
    // at least half the outline.
    return look.strong >= 10 && look.changed >= look.outline / 2;
}

std::string stopName(const QWidget* stop)
{
    // drawnBy only reads parents and focus proxies, so casting away const here changes nothing.
    const QWidget* owner = drawnBy(const_cast<QWidget*>(stop));
    if (!owner->objectName().isEmpty())
        return owner->objectName().toStdString();
    QString shown;
    if (const auto* button = qobject_cast<const QAbstractButton*>(owner))
        shown = button->text().isEmpty() ? QTextDocumentFragment::fromHtml(button->toolTip()).toPlainText()
                                         : button->text();
    else if (const auto* field = qobject_cast<const QLineEdit*>(owner))
        shown = field->placeholderText().isEmpty() ? field->text() : field->placeholderText();
    else if (const auto* editor = qobject_cast<const QPlainTextEdit*>(owner))
        shown = editor->placeholderText();
    const std::string kind = owner->metaObject()->className();
    // Ampersands mark mnemonics and are dropped: a QPushButton titled "&Save" is named
    // "QPushButton Save".
    return shown.isEmpty() ? kind : kind + " " + shown.remove(QLatin1Char('&')).toStdString();
}

TabTable tabTable(QWidget* first, const QString& savePrefix)
{
    TabTable table;
    const QList<QWidget*> stops = tabRound(first);
    for (int i = 0; i < stops.size(); ++i) {
        QWidget* stop = stops[i];
        // The focus arrives by Tab, as it did in the round.
        stop->clearFocus();
        stop->setFocus(Qt::TabFocusReason);
        const FocusLook look =
            focusLook(stop, savePrefix.isEmpty() ? QString() : QStringLiteral("%1-%2.png").arg(savePrefix).arg(i));
        const std::string name = stopName(stop);
        table.stops.push_back(name);
        if (!showsFocus(look))
            table.unseen.push_back(name + " (" + std::to_string(look.changed) + " px changed, "
                                   + std::to_string(look.strong) + " at 3:1)");
    }
    return table;
}

}  // namespace FocusCheck
