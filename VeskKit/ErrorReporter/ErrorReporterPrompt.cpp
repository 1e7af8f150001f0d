/*
 * Shows the apology box after crash reports were sent, with an optional button that opens a bug
 * report at the support desk. showCrashPrompt waits 1.5 seconds, then runs presentCrashPrompt on
 * the application's thread, directly or through a queued call whose finish it awaits. Tests can
 * set an answer function that replaces exec().
 */
#include "ErrorReporter.h"

#include "ErrorReporterState.h"

#include "KitLanguage.h"
#include "VeskAppIcon.h"
#include "DeskTexts.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFutureInterface>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <mutex>

namespace {

std::mutex answerLock;
// Stands in for the user's click when set: an answer of 1 means Describe was chosen, any other OK.
// Read and written only under answerLock.
std::function<int(QMessageBox&)> answerForTesting;

QString apologyText()
{
    return kitText(
        QStringLiteral("Das tut mir leid. Ein Bericht mit den technischen Angaben ist schon bei mir. Wenn du "
                       "magst, beschreib kurz, was du gerade gemacht hast – das hilft mir sehr."),
        QStringLiteral("Sorry about that. A report with the technical details has already been sent to me. If "
                       "you like, tell me briefly what you were doing – that helps a lot."));
}

QPixmap applicationIcon()
{
    const QIcon windowIcon = QApplication::windowIcon();
    if (!windowIcon.isNull())
        return windowIcon.pixmap(64, 64);
    // Without a window icon the kit's own icon is drawn at 64 pixels.
    return QPixmap::fromImage(VeskAppIcon::icon(64)).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

void ErrorReporter::setPromptAnswerForTesting(std::function<int(QMessageBox&)> answer)
{
    std::lock_guard guard(answerLock);
    answerForTesting = std::move(answer);
}

void ErrorReporter::presentCrashPrompt()
{
    State& state = State::shared();
    std::optional<KitConfiguration> configuration;
    {
        QMutexLocker locker(&state.lock);
        configuration = state.configuration;
    }
    // Without a configuration there is no product name to show, so nothing appears.
    if (!configuration)
        return;

    QMessageBox box;
    box.setIconPixmap(applicationIcon());
    box.setTextFormat(Qt::PlainText);
    box.setText(crashLine(configuration->app.productName()));
    box.setInformativeText(apologyText());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // Escape also means OK, so closing the box never counts as Describe.
    box.setEscapeButton(ok);

    // Kept for the rest of the prompt: the desk lives on this thread, so it
    // can only go while the box runs, and it is asked again afterwards.
    SupportDesk desk;
    {
        QMutexLocker locker(&state.lock);
        desk = state.desk;
    }
    QPushButton* describe = nullptr;
    // Describe is offered only when a support desk is available.
    if (desk.available())
        describe = box.addButton(kitText(QStringLiteral("Beschreiben …"), QStringLiteral("Describe …")),
                                 QMessageBox::ActionRole);

    box.show();
    box.raise();
    box.activateWindow();
    std::function<int(QMessageBox&)> answer;
    {
        std::lock_guard guard(answerLock);
        answer = answerForTesting;
    }
    bool describeChosen = false;
    if (answer) {
        describeChosen = answer(box) == 1;
    } else {
        box.exec();
        // With no Describe button added, any click leaves it unchosen.
        describeChosen = describe && box.clickedButton() == describe;
    }
    if (describeChosen && describe && desk.available())
        desk.composeBugReport(kitText(QStringLiteral("Absturz"), QStringLiteral("Crash")));
}

QCoro::Task<> ErrorReporter::showCrashPrompt()
{
    // Give the application a moment to settle after its launch; a precise
    // timer, a coarse one may end up to 5 % early.
    QTimer pause;
    pause.setTimerType(Qt::PreciseTimer);
    pause.setSingleShot(true);
    pause.start(std::chrono::milliseconds(1500));
    co_await pause;

    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no event loop to show the box in.
    if (!application)
        co_return;
    if (QThread::currentThread() == application->thread()) {
        presentCrashPrompt();
        co_return;
    }
    QFutureInterface<void> done;
    // Marked started so the awaited future finishes only when the queued call reports it, after
    // the box has closed.
    done.reportStarted();
    QFuture<void> finished = done.future();
    QMetaObject::invokeMethod(
        application,
        [done]() mutable {
            presentCrashPrompt();
            done.reportFinished();
        },
        Qt::QueuedConnection);
    co_await finished;
}
