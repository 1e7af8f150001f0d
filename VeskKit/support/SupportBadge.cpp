#include "SupportBadge.h"

#include "DeskTexts.h"
#include "PaletteStyle.h"
#include "SupportManager.h"
#include "SupportWindow.h"

SupportBadge::SupportBadge(SupportManager* manager, QWidget* parent)
    : CapsuleButton(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("supportBadge"));
    setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout, QFont::Medium));
    setSymbol(QStringLiteral("bubble.left.and.text.bubble.right.fill"));
    setToolTip(QStringLiteral("Support"));
    const QPointer<SupportManager> owner = manager;
    auto appColor = [owner](const QPalette& palette) {
        return owner ? owner->configuration().app.color().resolve(palette) : PaletteStyle::accent(palette);
    };
    setFill([appColor](const QPalette& palette) { return PaletteStyle::withAlpha(appColor(palette), 0.15); });
    setForeground(appColor);
    openSupportWindowOnRequest(manager);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->requestWindow(std::nullopt, QString(), QString());
    });
    if (m_manager)
        connect(m_manager, &SupportManager::unreadCountChanged, this, &SupportBadge::refresh);
    refresh();
}

bool SupportBadge::hasContent() const
{
    return m_manager && m_manager->unreadCount() > 0;
}

void SupportBadge::refresh()
{
    const bool content = hasContent();
    if (content)
        setTitle(newRepliesText(m_manager->unreadCount()));
    setVisible(content);
    if (content != m_hadContent) {
        m_hadContent = content;
        emit hasContentChanged(content);
    }
}
