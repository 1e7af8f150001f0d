#pragma once

#include "PlainButton.h"

#include <QPointer>

class UpdateManager;

// The menu's note that a release is available: a borderless button in the
// app's colour that opens the update window (and checks again). Hidden, and
// taking no room, while no release is known.
class UpdateBadge : public PlainButton {
    Q_OBJECT
public:
    explicit UpdateBadge(UpdateManager& manager, QWidget* parent = nullptr);

    // Whether the badge has something to show.
    bool hasContent() const;

signals:
    // hasContent() may have changed.
    void contentChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<UpdateManager> m_manager;
};
