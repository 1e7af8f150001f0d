#pragma once

#include <QPointer>
#include <QWidget>

class PlainButton;
class ProminentButton;
class ToneLabel;
class TunnelManager;

// What the tray's panel shows while the helper is not installed: the app
// icon, a short explanation, the way into the setup assistant and a way to
// quit. The explanation says so when the helper is there but was installed
// for another account.
class HelperSetupView : public QWidget {
    Q_OBJECT
public:
    explicit HelperSetupView(TunnelManager* tunnelManager, QWidget* parent = nullptr);

    TunnelManager* tunnelManager() const;
    // The texts for a first installation, for a helper that stopped, or for
    // one that refuses this account.
    static QString titleText(bool helperStopped);
    static QString explanationText(bool helperStopped, bool helperRefusesThisUser = false);
    QString shownTitle() const;
    QString shownExplanation() const;
    ToneLabel* explanationLabel() const { return m_explanation; }
    ProminentButton* setupButton() const { return m_setup; }
    PlainButton* quitButton() const { return m_quit; }

signals:
    // "Einrichtungsassistent öffnen": the setup assistant should open at the
    // page its own rule chooses.
    void setupAssistantRequested();
    // "Beenden": the application is asked to terminate; no tunnel is touched.
    void terminateRequested();

private:
    void refresh();

    QPointer<TunnelManager> m_tunnelManager;
    ToneLabel* m_title;
    ToneLabel* m_explanation;
    ProminentButton* m_setup;
    PlainButton* m_quit;
};
