#include "UpdateBadge.h"

#include "KitLanguage.h"
#include "UpdateManager.h"
#include "UpdateWindow.h"

#include <QEvent>

UpdateBadge::UpdateBadge(UpdateManager& manager, QWidget* parent)
    : PlainButton(QString(), parent)
    , m_manager(&manager)
{
    setFont(PaletteStyle::font(PaletteStyle::TextStyle::Caption, QFont::DemiBold));
    setSymbol(QStringLiteral("arrow.down.circle.fill"), PaletteStyle::pixelSize(PaletteStyle::TextStyle::Caption) + 2);
    setTone(PaletteStyle::Tone::Accent);
    openUpdateWindowOnRequest(manager);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_manager)
            m_manager->requestWindow();
    });
    connect(&manager, &UpdateManager::availableChanged, this, &UpdateBadge::refresh);
    refresh();
}

bool UpdateBadge::hasContent() const
{
    return m_manager && m_manager->available().has_value();
}

void UpdateBadge::refresh()
{
    setText(kitText(QStringLiteral("Update verfügbar"), QStringLiteral("Update available")));
    if (hasContent()) {
        // The label comes from the server: a tooltip would read markup in it.
        setToolTip(UpdateManager::availableText(m_manager->appName(), m_manager->available()->label()).toHtmlEscaped());
    } else {
        setToolTip(QString());
    }
    // A badge without a parent yet would open as a window of its own: it
    // shows once it sits in its strip.
    if (!hasContent())
        hide();
    else if (parentWidget())
        show();
    emit contentChanged();
}

void UpdateBadge::changeEvent(QEvent* event)
{
    PlainButton::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        refresh();
}
