#pragma once

#include "Bundle.h"
#include "EventLoopWait.h"
#include "support/ScopedKitLanguage.h"
#include "KitConfiguration.h"
#include "LoopbackHttpServer.h"
#include "TestEnv.h"
#include "update/UpdateManager.h"
#include "update/UpdateManifest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <exception>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

// Makes updaters with the seams the program never changes.
class UpdateManagerTestAccess {
public:
    struct Options {
        // Every pause; the default never ends, so no automatic check runs.
        std::function<QCoro::Task<>(std::chrono::milliseconds)> delay;
        std::optional<Bundle> runningInstall;
        std::function<qint64()> processId;
        std::function<void()> quit = [] {};
        std::function<void(const QUrl&)> openUrl = [](const QUrl&) {};
        bool allowLoopbackHttp = true;
        // Left unset: the program's own.
        std::optional<std::chrono::milliseconds> queryIdleTimeout;
        std::optional<std::chrono::milliseconds> queryDeadline;
        std::optional<std::chrono::milliseconds> downloadIdleTimeout;
    };
    static std::unique_ptr<UpdateManager> make(const KitConfiguration& configuration, const Bundle& bundle,
                                               Options options);
    static qint64 swapScriptPid(const UpdateManager& manager) { return manager.m_swapScriptPid; }
    static std::optional<QString> selfReplacementRefusal(const UpdateManager& manager)
    {
        return manager.selfReplacementRefusal();
    }
    // Puts a release in place as a check would have, without one.
    static void setAvailable(UpdateManager& manager, const std::optional<UpdateManifest>& manifest)
    {
        manager.setAvailable(manifest);
    }
    static void setState(UpdateManager& manager, const UpdateState& state) { manager.setState(state); }
    static void setLastCheck(UpdateManager& manager, const QDateTime& date)
    {
        manager.m_lastCheck = date;
        emit manager.lastCheckChanged();
    }
};

// A pause that lasts until the test says so; each request is recorded.
class DelayGate : public QObject {
    Q_OBJECT
public:
    // A gate that is going ends its pauses too, so that nothing is left
    // waiting on a signal that can no longer come. A pause resumes through
    // the event loop.
    ~DelayGate() override
    {
        release();
        QCoreApplication::sendPostedEvents();
    }
    std::function<QCoro::Task<>(std::chrono::milliseconds)> delay();
    QList<std::chrono::milliseconds> requested() const { return m_requested; }
    // Ends every pause that is waiting now.
    void release() { emit released(); }

signals:
    void released();

private:
    QList<std::chrono::milliseconds> m_requested;
};

// Fresh XDG folders (data, config, cache) for one test.
class ScopedUpdateHome : public ScopedXdgHome {
public:
    ScopedUpdateHome();
    ~ScopedUpdateHome();
    QString cacheHome() const { return root() + QStringLiteral("/cache"); }
    // The folder that holds the updater's work folders.
    QString workParent() const { return cacheHome() + QStringLiteral("/PellVesk"); }

private:
    QByteArray m_oldCache;
    bool m_hadCache;
};

// A P-256 key made for the test, standing in for the maker's signing key.
class TestSigningKey {
public:
    TestSigningKey();
    QString publicKeyText() const;
    // Base64URL(payload) "." Base64URL(r || s).
    QString token(const QByteArray& payload) const;
    // The private key as PEM, for scripts/package.
    bool writePrivateKey(const QString& path) const;

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// The web service on 127.0.0.1: the update query and package downloads.
class UpdateServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::multimap<std::string, std::string> headers;
        // Sent in pieces of this many bytes (with no length), each after the
        // pause; what went out is counted (answerBytesSent).
        size_t piece = 0;
        std::chrono::milliseconds pause{0};
    };
    struct Query {
        std::string path;
        std::multimap<std::string, std::string> params;
        httplib::Headers headers;
    };
    struct Package {
        int status = 200;
        std::string bytes;
        // Without a length: chunked, as a server may send it.
        bool chunked = false;
        // Sends this many bytes, then waits until stalled is cleared or the server stops.
        std::optional<size_t> stallAfter;
        std::multimap<std::string, std::string> headers;
    };

    UpdateServer();
    ~UpdateServer();

    QUrl base() const;
    QUrl packageUrl(const QString& name) const;
    void setAnswer(Reply reply);
    void setPackage(const std::string& name, Package package);
    void releaseStall();
    // Holds every update query until releaseAnswers().
    void holdAnswers();
    void releaseAnswers();
    int queryCount();
    // Bytes of the last streamed answer the connection took.
    size_t answerBytesSent();
    std::optional<Query> lastQuery();
    int downloadCount();
    std::optional<Query> lastDownload();

private:
    mutable std::mutex m_lock;
    Reply m_answer;
    std::map<std::string, Package> m_packages;
    // Last: it stops, and its handlers with it, before what they read goes.
    LoopbackHttpServer m_http;
};

// A manifest for product PELL on linux, to be adjusted by each test.
UpdateManifest sampleManifest(const QUrl& url);
// The answer object of the service carrying `token`.
std::string answerWithToken(const QString& token, bool available = true);

KitConfiguration testConfiguration(const QUrl& server, const QString& publicKey);

// An install folder (bin/pellvesk, libexec/pellvesk/ with the real
// exchange-folders, share/pellvesk/Info.json). bin/pellvesk is a shell script
// that writes `marker` (when given) and ends.
bool makeInstallFolder(const QString& folder, const QString& version, const QString& build,
                       const QString& identifier = QStringLiteral("com.pellvesk.app"), const QString& marker = {});
// Makes bin/pellvesk of an install folder a program that starts as PellVesk
// does up to reading its install (the start's repair and sweep included),
// then writes "started" and its path to `marker`.
bool useStartProbe(const QString& folder, const QString& marker);
// Every entry below folder with its type, mode and contents (or link target),
// to tell a folder that was left alone from one that was touched.
QMap<QString, QByteArray> folderSnapshot(const QString& folder);

// The updater's work folders ("VeskKit-Update-…"); the swap lock beside them is none.
QStringList workFoldersNow();

// One entry of a zip made by hand, for packages scripts/package would never make.
struct ZipEntry {
    enum class Type { file, folder, link };
    std::string name;
    Type type = Type::file;
    // A file's contents or a link's target.
    std::string data;
    int mode = 0644;
};
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries);
// The entry <release>/share/pellvesk/files.sig that signs `entries` (their
// files and links, by their names after the first part) with `key`, as
// scripts/package would.
ZipEntry signatureEntry(const std::vector<ZipEntry>& entries, const TestSigningKey& key);

// scripts/package run on `folder` with the private key in `keyFile`.
bool runPackageScript(const QString& keyFile, const QString& folder, const QString& output, QString* log = nullptr);

// An install of PellVesk 1.2 (10) in a temporary folder, the web service on
// loopback and the key that signs its manifests.
class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override;
    QString installFolder() const { return temp.path() + QStringLiteral("/PellVesk"); }
    // An updater for the install, asking `serverUrl` (the test's server when empty).
    std::unique_ptr<UpdateManager> manager(UpdateManagerTestAccess::Options options = {}, QUrl serverUrl = {});
    // The answer carrying `manifest`, signed with the test's key.
    void serve(const UpdateManifest& manifest) { serveToken(key.token(manifest.encoded())); }
    void serveToken(const QString& token) { server.setAnswer({200, answerWithToken(token), {}}); }

    ScopedUpdateHome home;
    QTemporaryDir temp;
    UpdateServer server;
    TestSigningKey key;
    UpdateManifest release = sampleManifest(QUrl(QStringLiteral("https://downloads.example.org/PellVesk-1.3.zip")));
};
