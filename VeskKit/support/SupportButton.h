#pragma once

#include "CapsuleButton.h"

#include <QPointer>
#include <QVariantAnimation>

class SupportManager;

// The kit's always-present way into the support window: "Support" with a
// question-mark bubble, or the unread notice with a bell while answers wait.
// A change between the two fades its colours over 0.2 s. Nothing in this
// program places it.
class SupportButton : public CapsuleButton {
    Q_OBJECT
public:
    explicit SupportButton(SupportManager* manager, QWidget* parent = nullptr);

    bool showsUnread() const { return m_unread; }
    const QVariantAnimation& animation() const { return m_animation; }

private:
    void refresh(bool animated);
    QColor fillFor(bool unread, const QPalette& palette) const;
    QColor foregroundFor(bool unread, const QPalette& palette) const;

    QPointer<SupportManager> m_manager;
    bool m_unread = false;
    // 0 shows the state before the change, 1 the current one.
    qreal m_progress = 1;
    QVariantAnimation m_animation;
};
