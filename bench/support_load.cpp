// support_load: the support window with many requests.
//
//   support_load [--rounds=7]
//
// For 50 and 500 tickets on a support desk on 127.0.0.1 (the tests' desk,
// with an in-memory token store and a temporary XDG home), prints in one table
// the median milliseconds of interleaved rounds:
//   floor    a plain QListWidget of N text rows, built, shown and painted
//            (wall ms, and the main thread's processor ms beside);
//   open     the window's first open: the entry's choice of the first unread
//            ticket, the view built, shown and painted (its conversation marks
//            the ticket seen);
//   refresh  with the window open, a loud refresh after one ticket got a staff
//            answer: the list request on loopback, decoding, and the view
//            brought up to date and painted. The desk answers uncompressed,
//            and the figure is the client's part: the processor time of the
//            program less that of the desk's threads (wall time beside it);
//   request  the list request and its decoding alone, the client's part too.
// The goal is open within 2 times the floor at 500 tickets.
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
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <unistd.h>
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

long long processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The processor time so far of the desk's threads, in ns. They are plain
// std::threads of cpp-httplib and carry the program's own name, where Qt names
// every thread it starts; the main thread is the client's.
long long deskCpuNs(int* threads = nullptr)
{
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    const std::string self = "/proc/self/task/" + std::to_string(getpid());
    const std::string programName = read(self + "/comm");
    long long sum = 0;
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dir) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const std::string tid = entry->d_name;
        if (tid[0] == '.' || tid == std::to_string(getpid()))
            continue;
        const std::string task = "/proc/self/task/" + tid;
        if (read(task + "/comm") != programName)
            continue;
        sum += std::atoll(read(task + "/schedstat").c_str());
        ++count;
    }
    if (dir)
        closedir(dir);
    if (threads)
        *threads = count;
    return sum;
}

// What `work` costs the client: wall ms, and processor ms without the desk's.
struct ClientCost {
    double wallMs = 0;
    double cpuMs = 0;
};

template <typename Work>
ClientCost clientCost(Work work)
{
    // The desk is read first at the start and last at the end, so that the
    // bench's own walks over /proc fall outside the client's figure.
    QElapsedTimer timer;
    const long long desk = deskCpuNs();
    const long long cpu = processCpuNs();
    timer.start();
    work();
    const double wall = double(timer.nsecsElapsed()) / 1e6;
    const long long cpuAfter = processCpuNs();
    const long long deskAfter = deskCpuNs();
    return {wall, double((cpuAfter - cpu) - (deskAfter - desk)) / 1e6};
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

// Wall and main-thread processor ms of one build-show-paint.
struct Shown {
    double wallMs = 0;
    double cpuMs = 0;
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

Shown plainList(int count)
{
    QElapsedTimer timer;
    const double cpu = threadCpuMs();
    timer.start();
    QWidget window;
    window.resize(820, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget(&window);
    layout->addWidget(list);
    for (int i = 0; i < count; ++i)
        list->addItem(subjectOf(i) + QStringLiteral("\n#%1 · Offen").arg(i));
    present(window);
    return {double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

class Desk {
public:
    explicit Desk(int count)
    {
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
        // Its compressor would be most of what a refresh costs here.
        desk.sendUncompressed();
        SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")), &secrets);
        SupportStore::Data data;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            json messages = json::array(
                {DeskServer::message("u" + n, false, "Seit dem Update geht es nicht mehr."),
                 DeskServer::message("s" + n, true, "Danke, ich sehe mir das an.", "2025-03-05T10:00:00Z")});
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
        options.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::hours(1));
        };
        manager = std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                    KitConfiguration::productionPublicKey()),
                                                   options);
        drain();
        QCoro::waitFor(manager->refresh(false));
        while (desk.count("/list") < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        drain();
    }

    // The entry's choice, then the view as the window shows it.
    Shown open()
    {
        manager->setSelection(std::nullopt);
        QElapsedTimer timer;
        const double cpu = threadCpuMs();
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
        return {double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
    }

    // One more staff answer to a ticket the user is not looking at.
    ClientCost refreshAfterAnswer(int round)
    {
        const std::string changed = ids[ids.size() / 2 + std::size_t(round)];
        desk.answer(changed, "Noch eine Frage: welche Version?");
        const ClientCost cost = clientCost([&] {
            QCoro::waitFor(manager->refresh(false));
            drain();
            view->repaint();
        });
        if (!manager->isUnread(*std::find_if(manager->tickets().begin(), manager->tickets().end(),
                                             [&](const SupportTicket& t) { return t.id.toStdString() == changed; }))) {
            std::fprintf(stderr, "support_load: the refresh did not bring the new answer\n");
            std::exit(1);
        }
        return cost;
    }

    // The list request and its decoding alone, without the view.
    ClientCost request()
    {
        const QList<SupportStore::Ref> refs =
            SupportStore(SupportStore::fileURL(QStringLiteral("PELL")), &secrets).load().tickets;
        const SupportAPI api = manager->api();
        return clientCost([&] { QCoro::waitFor(api.listTickets(refs)); });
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
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::printf("%8s %10s %10s %12s %12s %12s %14s %14s %14s\n", "tickets", "floor ms", "open ms", "open/floor",
                "(CPU ms:", "floor, open)", "refresh ms", "refresh CPU ms", "request CPU ms");
    int deskThreads = 0;
    for (int count : {50, 500}) {
        std::vector<double> floors, opens, floorCpu, openCpu, refreshWall, refreshCpu, requests;
        Desk desk(count);
        for (int round = 0; round < rounds; ++round) {
            // What the round before left to the event loop (the request's
            // watchers deleted later) is neither the floor's nor the open's.
            drain();
            const Shown plain = plainList(count);
            drain();
            const Shown opened = desk.open();
            floors.push_back(plain.wallMs);
            floorCpu.push_back(plain.cpuMs);
            opens.push_back(opened.wallMs);
            openCpu.push_back(opened.cpuMs);
            const ClientCost refresh = desk.refreshAfterAnswer(round);
            refreshWall.push_back(refresh.wallMs);
            refreshCpu.push_back(refresh.cpuMs);
            requests.push_back(desk.request().cpuMs);
            desk.close();
        }
        deskCpuNs(&deskThreads);
        const double floor = median(floors), open = median(opens);
        std::printf("%8d %10.1f %10.1f %12.2f %12.1f %12.1f %14.1f %14.1f %14.1f\n", count, floor, open, open / floor,
                    median(floorCpu), median(openCpu), median(refreshWall), median(refreshCpu), median(requests));
        std::fflush(stdout);
    }
    std::printf("(the desk's %d threads left out of the CPU figures; the machine's load: %s)\n", deskThreads, [] {
        static char load[64] = "";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(load, sizeof load, f))
                load[0] = 0;
            std::fclose(f);
        }
        load[std::strcspn(load, "\n")] = 0;
        return load;
    }());
    return 0;
}
