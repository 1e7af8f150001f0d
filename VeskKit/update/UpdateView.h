#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class ActionButton;
class IconLabel;
class QCheckBox;
class QProgressBar;
class ToneLabel;
class UpdateManager;
class UpdateNotesBox;

// The update window's content: the installed version and what the last check
// found, the release notes, the progress of a download or an installation or
// the last failure, the automatic-check setting and the buttons that fit the
// state. It keeps nothing of its own and redraws whenever the manager
// publishes a change.
class UpdateView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateView(UpdateManager& manager, QWidget* parent = nullptr);

    UpdateManager* manager() const { return m_manager; }

    // Starts `operation` as a task of its own on the GUI thread once the
    // current event is handled; nothing waits for it. Dropped when `context`
    // is gone by then.
    static void startTask(QObject* context, std::function<QCoro::Task<>()> operation);

    // The pieces, for tests.
    ToneLabel* headline() const { return m_headline; }
    ToneLabel* installedLabel() const { return m_installed; }
    UpdateNotesBox* notesBox() const { return m_notes; }
    QWidget* downloadRow() const { return m_downloadRow; }
    QProgressBar* progressBar() const { return m_progress; }
    IconLabel* failureLabel() const { return m_failure; }
    IconLabel* swapFailureLabel() const { return m_swapFailure; }
    QWidget* installingRow() const { return m_installingRow; }
    QCheckBox* automaticToggle() const { return m_automatic; }
    ToneLabel* lastCheckedLabel() const { return m_lastChecked; }
    // The buttons shown now, left to right.
    QList<ActionButton*> visibleButtons() const;
    // The button Return presses now, if any.
    ActionButton* defaultButton() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<UpdateManager> m_manager;
    ToneLabel* m_headline;
    ToneLabel* m_installed;
    UpdateNotesBox* m_notes;
    QWidget* m_downloadRow;
    ToneLabel* m_downloadText;
    QProgressBar* m_progress;
    IconLabel* m_failure;
    // Why the last run's swap failed, while the manager knows it.
    IconLabel* m_swapFailure;
    QWidget* m_installingRow;
    ToneLabel* m_installingText;
    QCheckBox* m_automatic;
    ToneLabel* m_lastChecked;
    ActionButton* m_cancel;
    ActionButton* m_later;
    ActionButton* m_updateNow;
    ActionButton* m_checkAgain;
    ActionButton* m_close;
};
