#pragma once

#include <QLabel>

// Shows veskSlogan(): initials heavy in the primary text colour, the rest in the
// label's font, in the primary colour or, with setSecondary(true), the secondary
// one. Set the font with setFont() as for any label. Follows light/dark and the
// kit language.
class VeskSloganLabel : public QLabel {
    Q_OBJECT
public:
    explicit VeskSloganLabel(QWidget* parent = nullptr);

    void setSecondary(bool secondary);
    bool isSecondary() const { return m_secondary; }

    // Builds the text again, e.g. after the kit language changed.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    bool m_secondary = false;
    bool m_refreshing = false;
};
