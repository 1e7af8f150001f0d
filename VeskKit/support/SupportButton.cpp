#include "SupportButton.h"

#include "DeskTexts.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "SupportManager.h"
#include "SupportStyle.h"
#include "SupportWindow.h"

namespace {

QColor blend(const QColor& from, const QColor& to, qreal progress)
{
    const qreal p = std::clamp(progress, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * p),
                            float(from.greenF() + (to.greenF() - from.greenF()) * p),
                            float(from.blueF() + (to.blueF() - from.blueF()) * p),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * p));
}

}  // namespace

SupportButton::SupportButton(SupportManager* manager, QWidget* parent)
    : CapsuleButton(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("supportButton"));
    setSpacing(5);
    m_animation.setDuration(200);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    setFill([this](const QPalette& palette) {
        return blend(fillFor(!m_unread, palette), fillFor(m_unread, palette), m_progress);
    });
    setForeground([this](const QPalette& palette) {
        return blend(foregroundFor(!m_unread, palette), foregroundFor(m_unread, palette), m_progress);
    });
    openSupportWindowOnRequest(manager);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->requestWindow(std::nullopt, QString(), QString());
    });
    if (m_manager)
        connect(m_manager, &SupportManager::unreadCountChanged, this, [this] { refresh(true); });
    refresh(false);
}

QColor SupportButton::fillFor(bool unread, const QPalette& palette) const
{
    if (unread && m_manager)
        return PaletteStyle::withAlpha(m_manager->configuration().app.color().resolve(palette), 0.15);
    return PaletteStyle::withAlpha(PaletteStyle::secondary(palette), 0.08);
}

QColor SupportButton::foregroundFor(bool unread, const QPalette& palette) const
{
    if (unread && m_manager)
        return m_manager->configuration().app.color().resolve(palette);
    return PaletteStyle::primary(palette);
}

void SupportButton::refresh(bool animated)
{
    const int count = m_manager ? m_manager->unreadCount() : 0;
    const bool unread = count > 0;
    setSymbol(unread ? QStringLiteral("bell.badge.fill") : QStringLiteral("questionmark.bubble"));
    setTitle(unread ? newRepliesText(count) : QStringLiteral("Support"));
    setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout, unread ? QFont::DemiBold : QFont::Normal));
    // The bell is drawn in colour: its badge red.
    if (unread)
        setBadgeColor([](const QPalette& palette) { return PaletteStyle::color(PaletteStyle::Tone::Red, palette); });
    else
        setBadgeColor({});
    setToolTip(SupportStyle::plainToolTip(
        unread ? newRepliesText(count)
               : kitText(QStringLiteral("Ein Wunsch, eine Rückmeldung oder ein Fehler? Schreib mir – ich lese alles "
                                        "selbst. Meine Antwort steht dann hier."),
                         QStringLiteral("An idea, some feedback or a bug? Write to me – I read everything myself. My "
                                        "reply will show up here."))));
    if (unread != m_unread) {
        m_unread = unread;
        if (animated) {
            m_progress = 0;
            m_animation.stop();
            m_animation.start();
        }
    }
    update();
}
