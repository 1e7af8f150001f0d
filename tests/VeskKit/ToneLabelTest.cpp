#include "ToneLabel.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

// An elided label keeps its shortened text between paints; whatever changes
// what fits (its width, its text, its font, the way it elides) must give the
// text that the font's own elision gives for the label as it is now.
TEST(ToneLabelElision, FollowsWidthTextFontAndMode)
{
    ToneLabel label(QStringLiteral("wg-tunnel-zum-buero-im-dritten-stock-hinten-links"));
    label.setElided(true);
    const auto expected = [&label] {
        return label.fontMetrics().elidedText(label.text(), Qt::ElideRight, label.contentsRect().width());
    };
    const auto expectedIn = [&label](Qt::TextElideMode mode) {
        return label.fontMetrics().elidedText(label.text(), mode, label.contentsRect().width());
    };

    label.resize(120, 20);
    const QString narrow = label.displayedText();
    EXPECT_EQ(narrow, expected());
    EXPECT_TRUE(narrow.endsWith(QStringLiteral("…")));
    EXPECT_EQ(label.displayedText(), narrow) << "asked again at the same width";

    label.resize(60, 20);
    EXPECT_EQ(label.displayedText(), expected());
    EXPECT_LT(label.displayedText().size(), narrow.size()) << "a narrower label shows less";

    label.resize(2000, 20);
    EXPECT_EQ(label.displayedText(), label.text()) << "wide enough: the whole text";

    label.resize(120, 20);
    label.setText(QStringLiteral("kurz"));
    EXPECT_EQ(label.displayedText(), QStringLiteral("kurz"));
    label.setText(QStringLiteral("ein-anderer-und-sehr-viel-laengerer-name-als-vorher"));
    EXPECT_EQ(label.displayedText(), expected());

    QFont big = label.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    const QString before = label.displayedText();
    label.setFont(big);
    EXPECT_EQ(label.displayedText(), expected());
    EXPECT_NE(label.displayedText(), before) << "a bigger font holds fewer letters";

    label.setElideMode(Qt::ElideMiddle);
    EXPECT_EQ(label.displayedText(), expectedIn(Qt::ElideMiddle));
    EXPECT_TRUE(label.displayedText().endsWith(label.text().right(2)));

    label.setElided(false);
    EXPECT_EQ(label.displayedText(), label.text());
}
