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
    // A stopped helper leaves the tunnels it brought up as they are: which
    // ones, by name; empty when none was up.
    static QString tunnelsStayUpText(const QStringList& names);
    // The tunnels up at the last status the manager had.
    static QStringList tunnelsUp(const TunnelManager& manager);
    QString shownTitle() const;
    QString shownExplanation() const;
    // Empty while hidden.
    QString shownTunnelsStayUp() const;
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
    ToneLabel* m_tunnelsStayUp;
    ProminentButton* m_setup;
    PlainButton* m_quit;
};
