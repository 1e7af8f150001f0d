#include "ToneLabel.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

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

// A wrapping label keeps its height for a width between layout passes;
// whatever changes how the text wraps must give the height that a plain
// label set up the same way gives now, never the one kept from before.
TEST(ToneLabelHeightForWidth, FollowsEverythingTheWrapDependsOn)
{
    const QString paragraph = QStringLiteral(
        "PellVesk schaltet deine WireGuard-Tunnel aus der Leiste deines Desktops ein und aus – auch mehrere "
        "gleichzeitig, jeden mit seinem eigenen Schalter.");
    ToneLabel label(paragraph);
    QLabel plain(paragraph);
    for (QLabel* each : {static_cast<QLabel*>(&label), &plain}) {
        each->setTextFormat(Qt::PlainText);
        each->setWordWrap(true);
    }
    const int first = label.heightForWidth(300);
    ASSERT_EQ(first, plain.heightForWidth(300));
    EXPECT_EQ(label.heightForWidth(300), first) << "asked again";

    QFont bigger = plain.font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.6);
    struct Change {
        const char* what;
        std::function<void(QLabel&)> apply;
        bool changesHeight;  // for this text, whatever the wrap
    };
    const Change changes[] = {
        {"another width", [](QLabel&) {}, false},
        {"a longer text", [&](QLabel& l) { l.setText(paragraph + QLatin1Char(' ') + paragraph); }, true},
        {"a bigger font", [&](QLabel& l) { l.setFont(bigger); }, true},
        {"a margin", [](QLabel& l) { l.setMargin(18); }, true},
        {"an indent", [](QLabel& l) { l.setIndent(40); }, false},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(30, 4, 30, 4); }, true},
        {"a frame",
         [](QLabel& l) {
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setLineWidth(9);
         },
         true},
        {"no wrapping", [](QLabel& l) { l.setWordWrap(false); }, true},
    };
    // A layout pass asks the label's own width and its row's, one after the
    // other: each keeps its own height, and a change forgets them all.
    int width = 300;
    for (const Change& change : changes) {
        width -= 20;
        const int wider = width + 250;
        const int before = label.heightForWidth(width);
        EXPECT_EQ(label.heightForWidth(wider), plain.heightForWidth(wider)) << change.what;
        EXPECT_EQ(label.heightForWidth(width), before) << change.what;
        change.apply(label);
        change.apply(plain);
        EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << change.what;
        EXPECT_EQ(label.heightForWidth(wider), plain.heightForWidth(wider)) << change.what << ", wider";
        if (change.changesHeight) {
            EXPECT_NE(label.heightForWidth(width), before) << change.what;
        }
    }
    for (int each = 100; each <= 700; each += 50)
        EXPECT_EQ(label.heightForWidth(each), plain.heightForWidth(each)) << "more widths than are kept: " << each;
}
