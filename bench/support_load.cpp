// support_load: the support window with many requests.
//
//   support_load [--rounds=3]
//
// For 50 and 500 tickets on a support desk on 127.0.0.1 (the tests' desk,
// with an in-memory token store and a temporary XDG home), prints in one table
// the median milliseconds of:
//   floor    a plain list of N label rows, built, shown and painted;
//   open     the window's first open: the entry's choice of the first unread
//            ticket, the view built, shown and painted (its conversation marks
//            the ticket seen);
//   refresh  with the window open, a loud refresh after one ticket got a staff
//            answer: the list request, decoding, and the view brought up to
//            date and painted.
//   request  the list request and its decoding alone, for comparison.
// The goal is open and refresh within 4 times the floor at 500 tickets.
#include "DeskServer.h"
#include "FakeSecretStore.h"

#include "KitConfiguration.h"
#include "support/SupportManager.h"
#include "support/SupportStore.h"
#include "support/SupportView.h"

#include <QApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

void drain()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Shown and painted once, as the user would first see it.
void present(QWidget& widget)
{
    widget.show();
    drain();
    widget.repaint();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString subjectOf(int i)
{
    // Every third subject takes two lines in the sidebar.
    if (i % 3 == 0)
        return QStringLiteral("Der Tunnel „Büro %1“ verbindet sich nach dem Aufwachen nicht mehr von selbst").arg(i);
    return QStringLiteral("Frage %1 zur Lizenz").arg(i);
}

double plainList(int count)
{
    QElapsedTimer timer;
    timer.start();
    QWidget window;
    window.resize(820, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    layout->addWidget(list);
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(list);
        auto* label = new QLabel(subjectOf(i) + QStringLiteral("\n#%1 · Offen").arg(i));
        label->setWordWrap(true);
        item->setSizeHint(QSize(200, label->heightForWidth(200)));
        list->setItemWidget(item, label);
    }
    present(window);
    return double(timer.nsecsElapsed()) / 1e6;
}

class Desk {
public:
    explicit Desk(int count)
    {
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
        SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")), &secrets);
        SupportStore::Data data;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            json messages = json::array({DeskServer::message("u" + n, false, "Seit dem Update geht es nicht mehr."),
                                         DeskServer::message("s" + n, true, "Danke, ich sehe mir das an.",
                                                             "2025-03-05T10:00:00Z")});
            const DeskServer::Made made =
                desk.addTicket(subjectOf(i).toStdString(), i % 4 == 0 ? "open" : "answered", messages);
            ids.push_back(made.id);
            data.tickets.append({QString::fromStdString(made.id), QString::fromStdString(made.token)});
            // Every fifth ticket has an answer nobody has seen yet.
            if (i % 5 != 0)
                data.seen.insert(QString::fromStdString("s" + n));
        }
        store.save(data);

        SupportManager::Options options;
        options.secrets = &secrets;
        // The poll refreshes once, at start, then waits far longer than a run.
        options.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::hours(1)); };
        manager = std::make_unique<SupportManager>(
            KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(), KitConfiguration::productionPublicKey()),
            options);
        drain();
        QCoro::waitFor(manager->refresh(false));
        while (desk.count("/list") < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        drain();
    }

    // The entry's choice, then the view as the window shows it.
    double open()
    {
        manager->setSelection(std::nullopt);
        QElapsedTimer timer;
        timer.start();
        for (const SupportTicket& ticket : manager->tickets()) {
            if (manager->isUnread(ticket)) {
                manager->setSelection(ticket.id);
                break;
            }
        }
        view = std::make_unique<SupportView>(manager.get());
        view->resize(820, 600);
        present(*view);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        return ms;
    }

    // One more staff answer to a ticket the user is not looking at.
    double refreshAfterAnswer(int round)
    {
        desk.answer(ids[ids.size() / 2 + std::size_t(round)], "Noch eine Frage: welche Version?");
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(manager->refresh(false));
        drain();
        view->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // The list request and its decoding alone, without the view.
    double request()
    {
        const QList<SupportStore::Ref> refs = SupportStore(SupportStore::fileURL(QStringLiteral("PELL")), &secrets).load().tickets;
        const SupportAPI api = manager->api();
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(api.listTickets(refs));
        return double(timer.nsecsElapsed()) / 1e6;
    }

    void close() { view.reset(); }

    QTemporaryDir home;
    FakeSecretStore secrets;
    DeskServer desk;
    std::vector<std::string> ids;
    std::unique_ptr<SupportManager> manager;
    std::unique_ptr<SupportView> view;
};

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::printf("%8s %10s %10s %10s %12s %14s %12s\n", "tickets", "floor ms", "open ms", "refresh ms", "open/floor",
                "refresh/floor", "request ms");
    for (int count : {50, 500}) {
        std::vector<double> floors, opens, refreshes, requests;
        Desk desk(count);
        for (int round = 0; round < rounds; ++round) {
            floors.push_back(plainList(count));
            opens.push_back(desk.open());
            refreshes.push_back(desk.refreshAfterAnswer(round));
            requests.push_back(desk.request());
            desk.close();
        }
        const double floor = median(floors), open = median(opens), refresh = median(refreshes);
        std::printf("%8d %10.1f %10.1f %10.1f %12.2f %14.2f %12.1f\n", count, floor, open, refresh, open / floor,
                    refresh / floor, median(requests));
        std::fflush(stdout);
    }
    return 0;
}
