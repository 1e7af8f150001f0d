#include "SupportStyle.h"

#include <QShortcut>
#include <QTextDocument>
#include <QWidget>

namespace SupportStyle {

namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::Body: return 13;
    case TextStyle::Callout: return 12;
    case TextStyle::Caption: return 10;
    case TextStyle::Title2: return 17;
    case TextStyle::Title3: return 15;
    }
    return 13;
}

}  // namespace

QFont font(TextStyle style, QFont::Weight weight) { return PaletteStyle::systemFont(pixelSize(style), weight); }

QFont monospaced(TextStyle style) { return PaletteStyle::monospaced(pixelSize(style)); }

QColor faint(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

void addSendShortcut(QWidget* host, std::function<void()> action)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, host, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, host, action);
    }
}

}  // namespace SupportStyle
