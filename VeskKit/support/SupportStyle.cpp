#include "SupportStyle.h"

#include <QTextDocument>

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

// Blanks of every kind (the Unicode space separators) and the tab.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

QFont font(TextStyle style, QFont::Weight weight) { return PaletteStyle::systemFont(pixelSize(style), weight); }

QFont monospaced(TextStyle style) { return PaletteStyle::monospaced(pixelSize(style)); }

QColor faint(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace SupportStyle
