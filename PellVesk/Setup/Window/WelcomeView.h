#pragma once

#include <QWidget>

#include <functional>

class ActionButton;
class VeskFooter;

// The first page of an onboarding: it fills the whole window, introduces
// PellVesk and offers two ways on: let the assistant set everything up
// (start) or set it up by hand (skip).
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(std::function<void()> start, std::function<void()> skip, QWidget* parent = nullptr);

    // Bound to the window's default action (Return).
    ActionButton* startButton() const { return m_start; }
    ActionButton* skipButton() const { return m_skip; }
    VeskFooter* footer() const { return m_footer; }

    static QString introductionText();

private:
    std::function<void()> m_startAction;
    std::function<void()> m_skipAction;
    ActionButton* m_start;
    ActionButton* m_skip;
    VeskFooter* m_footer = nullptr;
};
