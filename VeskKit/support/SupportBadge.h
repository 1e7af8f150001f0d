#pragma once

#include "CapsuleButton.h"

#include <QPointer>

class SupportManager;

// The capsule that leads from the menu into the support window while staff
// answers are unread ("2 neue Antworten"); hidden, taking no space, while
// there are none.
class SupportBadge : public CapsuleButton {
    Q_OBJECT
public:
    explicit SupportBadge(SupportManager* manager, QWidget* parent = nullptr);

    // Whether there is something to show (an unread answer).
    bool hasContent() const;

signals:
    void hasContentChanged(bool hasContent);

private:
    void refresh();

    QPointer<SupportManager> m_manager;
    bool m_hadContent = false;
};
