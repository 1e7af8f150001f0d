#include "MenuHeader.h"

#include "AppVersion.h"
#include "PaletteStyle.h"
#include "SymbolLabel.h"
#include "ToneLabel.h"
#include "VeskApp.h"
#include "VeskSlogan.h"
#include "VeskSloganLabel.h"
#include "VeskVersionTag.h"
#include "VeskWordmark.h"

#include <QEvent>
#include <QHBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

namespace {

constexpr int headerSpacing = 8;
// The maker, as the header names it.
const char* const makerName = "Quenlaris";

}  // namespace

MenuHeader::MenuHeader(int width, QWidget* parent)
    : QWidget(parent)
    , m_width(width)
{
    setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(headerSpacing);

    // Fixed: the header's shield does not follow the tunnels' state.
    auto* shield = new SymbolLabel(QStringLiteral("lock.shield.fill"), 18, Tone::Accent, this);
    row->addWidget(shield, 0, Qt::AlignVCenter);

    row->addWidget(new VeskWordmark(VeskApp::pell, 18, this), 0, Qt::AlignVCenter);

    auto* slogan = new VeskSloganLabel(this);
    m_slogan = slogan;
    slogan->setObjectName(QStringLiteral("slogan"));
    slogan->setFont(PaletteStyle::systemFont(11));
    slogan->setSecondary(true);
    slogan->setToolTip(veskSloganText());
    slogan->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(slogan, 0, Qt::AlignVCenter);

    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_version = ::versionTag(appVersionString(), this);
    m_version->setObjectName(QStringLiteral("version"));
    row->addWidget(m_version, 0, Qt::AlignVCenter);

    auto* maker = new ToneLabel(QString::fromUtf8(makerName), Tone::Secondary, this);
    m_maker = maker;
    maker->setObjectName(QStringLiteral("maker"));
    maker->setFont(PaletteStyle::font(TextStyle::Caption));
    maker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(maker, 0, Qt::AlignVCenter);
}

void MenuHeader::showEvent(QShowEvent* event)
{
    fit();
    QWidget::showEvent(event);
}

void MenuHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        fit();
}

// The header's pieces keep their ideal sizes, which on most desktops fit the
// panel's width. A wide system font (DejaVu Sans, say) can make them too wide
// by a few dozen pixels: then the slogan and the maker caption are set a
// little narrower (never cut, never wrapped), as far as that takes.
void MenuHeader::fit()
{
    if (!m_slogan || !m_maker)
        return;
    const QFont sloganFont = PaletteStyle::systemFont(11);
    const QFont makerFont = PaletteStyle::font(TextStyle::Caption);
    m_slogan->setFont(sloganFont);
    m_maker->setFont(makerFont);
    const QMargins margins = layout()->contentsMargins();
    int needed = margins.left() + margins.right();
    int items = 0;
    for (const QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(this)) {
            needed += w->sizeHint().width();
            ++items;
        }
    }
    needed += 4 + items * headerSpacing;  // the spacer, and the gaps around it
    const int over = needed - m_width;
    if (over <= 0)
        return;
    const int flexible = m_slogan->sizeHint().width() + m_maker->sizeHint().width();
    const int stretch = std::clamp(100 * (flexible - over) / flexible - 1, 72, 99);
    QFont narrowSlogan = sloganFont;
    narrowSlogan.setStretch(stretch);
    QFont narrowMaker = makerFont;
    narrowMaker.setStretch(stretch);
    m_slogan->setFont(narrowSlogan);
    m_maker->setFont(narrowMaker);
}
