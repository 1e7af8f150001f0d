/*
 * Small helpers shared by the support views: scaling a colour's alpha, showing outside text
 * literally in tooltips, and binding Ctrl with Return or with the keypad's Enter to a send action.
 */
#include "SupportStyle.h"

#include <QShortcut>
#include <QTextDocument>
#include <QWidget>

namespace SupportStyle {

QColor faint(QColor color, qreal opacity)
{
    // The alpha is scaled, not set. Opaque at 0.3 gives 0.3, and an alpha of 0.5 at 0.3 gives
    // 0.15.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString plainToolTip(const QString& text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void addSendShortcut(QWidget* host, std::function<void()> action)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, host, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, host, action);
    }
}

}  // namespace SupportStyle
