#include "SelectableText.h"

#include <QApplication>
#include <QFont>
#include <QTextDocument>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString shortText = QStringLiteral("Danke, ich sehe mir das an.");
const QString longText = QStringLiteral(
    "Seit dem Update verbindet sich der Tunnel nach dem Aufwachen nicht mehr von selbst.\n"
    "Erst wenn ich ihn aus- und wieder einschalte, geht es wieder.\nDas passiert jeden Morgen.");

QFont largerFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    return font;
}

}  // namespace

// The height a width gives is remembered between the layouts' questions; any
// change of what is laid out must give the height of a text that never had
// another content or font.
TEST(SelectableTextHeight, FollowsTextAndFont)
{
    struct Case {
        const char* name;
        std::function<void(SelectableText&)> change;
        QString text;
        QFont font;
    };
    const std::vector<Case> cases = {
        {"setText", [](SelectableText& t) { t.setText(longText); }, longText, QApplication::font()},
        {"QTextEdit::setPlainText", [](SelectableText& t) { t.setPlainText(longText); }, longText,
         QApplication::font()},
        {"the document's own text", [](SelectableText& t) { t.document()->setPlainText(longText); }, longText,
         QApplication::font()},
        {"cleared", [](SelectableText& t) { t.clear(); }, QString(), QApplication::font()},
        {"setFont", [](SelectableText& t) { t.setFont(largerFont()); }, shortText, largerFont()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectableText text;
        text.setText(shortText);
        // Asked first at a few widths, as a layout pass does.
        for (int width : {60, 140, 300})
            text.heightForWidth(width);
        c.change(text);

        SelectableText fresh;
        fresh.setFont(c.font);
        fresh.setText(c.text);
        for (int width : {60, 140, 300, 301})
            EXPECT_EQ(text.heightForWidth(width), fresh.heightForWidth(width)) << "at " << width;
    }
}

// The same width asked again gives the same height, also after other widths.
TEST(SelectableTextHeight, SameWidthSameHeight)
{
    SelectableText text;
    text.setText(longText);
    const int narrow = text.heightForWidth(80);
    const int wide = text.heightForWidth(400);
    EXPECT_GT(narrow, wide);
    for (int width : {120, 160, 200, 240, 280})
        text.heightForWidth(width);
    EXPECT_EQ(text.heightForWidth(80), narrow);
    EXPECT_EQ(text.heightForWidth(400), wide);
}
