/*
 * Tests SetupModel::downloadHomebrewInstaller against a loopback HTTP server that acts as both the
 * release query and the download host. Each test sets the release answer (a status with a JSON
 * body, or a stream) and the download status on ReleaseServer. download() then builds a SetupModel
 * pointed at that server and at a temporary folder, and blocks until the coroutine finishes. The
 * checks cover which asset is chosen, the saved file's name and contents, the error domain and
 * code, which files the server was asked for, and that the folder holds only the finished package.
 */
#include "SetupModel.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <optional>

#include <mutex>
#include <string>
#include <vector>

namespace {

// GitHub's release interface and its download host, on loopback.
class ReleaseServer {
public:
    ReleaseServer()
    {
        // Handlers and setters share m_lock, so each reply reads status, body and stream as one
        // consistent set.
        m_server.route("GET", releasePath, [this](const LoopbackHttpServer::Request&) {
            std::lock_guard guard(m_lock);
            LoopbackHttpServer::Reply reply{m_releaseStatus, m_releaseBody, "application/json"};
            // A set stream takes the place of the body and stays in effect for every later release
            // query in the fixture.
            reply.stream = m_releaseStream;
            return reply;
        });
        // Every download answers with "package:" plus the captured name, e.g. /download/first.pkg
        // gives the 17-byte body "package:first.pkg".
        m_server.route("GET", R"(/download/(.*))", [this](const LoopbackHttpServer::Request& request) {
            std::lock_guard guard(m_lock);
            return LoopbackHttpServer::Reply{m_downloadStatus, "package:" + request.matches[1],
                                             "application/octet-stream"};
        });
    }

    QUrl base() const { return m_server.url(); }
    // Built on the server's origin, so the model downloads from the same loopback server it
    // queried.
    std::string downloadUrl(const std::string& file) const { return m_server.origin() + "/download/" + file; }
    void setRelease(int status, std::string body)
    {
        std::lock_guard guard(m_lock);
        m_releaseStatus = status;
        m_releaseBody = std::move(body);
    }
    // An answer streamed as it is written, in place of the body.
    void setReleaseStream(LoopbackHttpServer::Stream stream)
    {
        std::lock_guard guard(m_lock);
        m_releaseStream = std::move(stream);
    }
    std::size_t bytesSent() const { return m_server.bytesSent(); }
    void setDownloadStatus(int status)
    {
        std::lock_guard guard(m_lock);
        m_downloadStatus = status;
    }
    // Keeps only requests whose path starts with /download/ and that carry the one capture, in the
    // order the server received them.
    std::vector<std::string> downloads() const
    {
        std::vector<std::string> files;
        for (const LoopbackHttpServer::Request& request : m_server.requests()) {
            if (request.matches.size() == 2 && request.path.rfind("/download/", 0) == 0)
                files.push_back(request.matches[1]);
        }
        return files;
    }
    // Of the last release query.
    std::string acceptHeader() const
    {
        std::string accept;
        for (const LoopbackHttpServer::Request& request : m_server.requests()) {
            if (request.path == releasePath && !request.matches.empty())
                accept = request.header("Accept");
        }
        return accept;
    }

private:
    static constexpr const char* releasePath = "/repos/Homebrew/brew/releases/latest";

    mutable std::mutex m_lock;
    int m_releaseStatus = 200;
    std::string m_releaseBody;
    std::optional<LoopbackHttpServer::Stream> m_releaseStream;
    int m_downloadStatus = 200;
    // Last: it stops, and its handlers with it, before what they read goes.
    LoopbackHttpServer m_server;
};

// The size the release names is that of what the server sends for the URL.
std::string asset(const std::string& name, const std::string& url, std::optional<std::size_t> size = std::nullopt)
{
    // Mirrors the download route's body, so the default size matches what is served: a URL ending
    // in first.pkg gives 17. A given size overrides it.
    const std::string served = "package:" + url.substr(url.rfind('/') + 1);
    return R"({"name":")" + name + R"(","browser_download_url":")" + url + R"(","size":)"
           + std::to_string(size.value_or(served.size())) + "}";
}

class HomebrewDownload : public ::testing::Test {
protected:
    // A new model per call, so no state is kept between downloads except the files in the
    // temporary folder.
    SetupModel::HomebrewDownload download()
    {
        SetupEnvironment environment = SetupEnvironment::system();
        environment.releaseServer = server.base();
        environment.temporaryDirectory = temp.path();
        SetupModel model(std::move(environment));
        return QCoro::waitFor(model.downloadHomebrewInstaller());
    }
    // Joins the assets with commas into one release body with a fixed tag.
    void setAssets(const std::vector<std::string>& assets)
    {
        std::string list;
        for (const std::string& a : assets)
            list += (list.empty() ? "" : ",") + a;
        server.setRelease(200, R"({"tag_name":"4.2.0","assets":[)" + list + "]}");
    }
    // Hidden entries are included, so a leftover partial file would show up too.
    QStringList tempEntries() const
    {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Declared before temp, so the server is destroyed after the folder is removed.
    ReleaseServer server;
    QTemporaryDir temp;
};

TEST_F(HomebrewDownload, TakesTheFirstPackage)
{
    // The tarball is skipped, the first .pkg is taken and the second is never fetched. The file is
    // saved under the asset's name, not the name in its URL.
    setAssets({asset("brew-4.2.0.tar.gz", server.downloadUrl("a.tar.gz")),
               asset("Homebrew-4.2.0.pkg", server.downloadUrl("first.pkg")),
               asset("Homebrew-other.pkg", server.downloadUrl("second.pkg"))});
    const SetupModel::HomebrewDownload result = download();
    ASSERT_TRUE(result.file.has_value()) << result.error.description.toStdString();
    EXPECT_EQ(*result.file, temp.filePath(QStringLiteral("Homebrew-4.2.0.pkg")));
    QFile file(*result.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("package:first.pkg"));
    EXPECT_EQ(server.downloads(), std::vector<std::string>{"first.pkg"});
    EXPECT_EQ(server.acceptHeader(), "application/vnd.github+json");
    EXPECT_EQ(tempEntries(), QStringList{QStringLiteral("Homebrew-4.2.0.pkg")});
}

TEST_F(HomebrewDownload, NoPackageAmongTheAssets)
{
    // An empty list, an upper-case extension and a .pkg that is not the end of the name each find
    // no package, and nothing is downloaded.
    const std::vector<std::vector<std::string>> lists = {
        {},
        {asset("Homebrew-4.2.0.PKG", server.downloadUrl("upper.PKG"))},
        {asset("Homebrew.pkg.zip", server.downloadUrl("x.zip"))},
    };
    for (const auto& list : lists) {
        setAssets(list);
        const SetupModel::HomebrewDownload result = download();
        EXPECT_FALSE(result.file.has_value());
        EXPECT_EQ(result.error.domain, QStringLiteral("URLError"));
        EXPECT_EQ(result.error.code, SetupModel::resourceUnavailableCode);
    }
    EXPECT_TRUE(server.downloads().empty());
}

TEST_F(HomebrewDownload, AnswersThatDoNotDecode)
{
    // The status of the query is not looked at: the body decides.
    const std::vector<std::pair<int, std::string>> answers = {
        {403, R"({"message":"API rate limit exceeded","documentation_url":"https://docs.github.com"})"},
        {200, "not json"},
        {200, R"({"assets":[{"name":"a.pkg"}]})"},
        {200, R"({"assets":[{"name":7,"browser_download_url":"http://127.0.0.1/x"}]})"},
        {200, R"({"assets":[{"name":"a.pkg","browser_download_url":"http://exa mple/x"}]})"},
        {200, R"({"assets":{}})"},
    };
    // A missing URL, a name that is not a string, a URL containing a blank and assets given as an
    // object all count as decoding failures.
    for (const auto& [status, body] : answers) {
        server.setRelease(status, body);
        const SetupModel::HomebrewDownload result = download();
        EXPECT_FALSE(result.file.has_value()) << body;
        EXPECT_EQ(result.error.domain, QStringLiteral("DecodingError")) << body;
    }
    // An error status whose body still decodes is used as it is.
    server.setRelease(404, R"({"assets":[)" + asset("late.pkg", server.downloadUrl("late.pkg")) + "]}");
    EXPECT_TRUE(download().file.has_value());
}

TEST_F(HomebrewDownload, TheReleaseAnswerIsTakenUpToOneMiB)
{
    // Exactly this many bytes must still decode; one more byte must fail.
    constexpr std::size_t limit = 1024 * 1024;
    const std::string release = R"({"assets":[)" + asset("Homebrew-4.2.0.pkg", server.downloadUrl("first.pkg")) + "]}";
    // Blanks after the JSON: the answer still decodes when it is taken whole.
    server.setRelease(200, release + std::string(limit - release.size(), ' '));
    const SetupModel::HomebrewDownload whole = download();
    EXPECT_TRUE(whole.file.has_value()) << whole.error.description.toStdString();

    server.setRelease(200, release + std::string(limit + 1 - release.size(), ' '));
    const SetupModel::HomebrewDownload oneMore = download();
    EXPECT_FALSE(oneMore.file.has_value());
    EXPECT_EQ(oneMore.error.domain, QStringLiteral("DecodingError"));

    // An answer that would not end: cut long before the server has sent it.
    LoopbackHttpServer::Stream endless;
    endless.head = "{";
    // Head "{" then 256 MiB of stream: it can only fail, and the test checks how much of it was
    // sent.
    endless.length = std::size_t(256) * 1024 * 1024;
    server.setReleaseStream(endless);
    const std::size_t sentBefore = server.bytesSent();
    const SetupModel::HomebrewDownload endlessResult = download();
    EXPECT_FALSE(endlessResult.file.has_value());
    EXPECT_EQ(endlessResult.error.domain, QStringLiteral("DecodingError"));
    // Less than half was sent, so reading stopped long before the end of the answer.
    EXPECT_LT(server.bytesSent() - sentBefore, endless.length / 2);
    EXPECT_EQ(server.downloads().size(), 1u);  // only the first, whole answer led to one
}

TEST_F(HomebrewDownload, APackageLargerThanTheReleaseSaysIsRefused)
{
    // The release promises 5 bytes but the server sends 17, which gives a bad-server-response
    // error and leaves no file behind.
    setAssets({asset("Homebrew-4.2.0.pkg", server.downloadUrl("first.pkg"), 5)});
    const SetupModel::HomebrewDownload result = download();
    EXPECT_FALSE(result.file.has_value());
    EXPECT_EQ(result.error.domain, QStringLiteral("URLError"));
    EXPECT_EQ(result.error.code, SetupModel::badServerResponseCode);
    EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(HomebrewDownload, PackageAnsweredWith404)
{
    setAssets({asset("Homebrew-4.2.0.pkg", server.downloadUrl("first.pkg"))});
    // A 404 on the package itself is a bad server response, and no partial file may remain.
    server.setDownloadStatus(404);
    const SetupModel::HomebrewDownload result = download();
    EXPECT_FALSE(result.file.has_value());
    EXPECT_EQ(result.error.domain, QStringLiteral("URLError"));
    EXPECT_EQ(result.error.code, SetupModel::badServerResponseCode);
    EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(QLatin1Char(' ')).toStdString();
}

TEST_F(HomebrewDownload, ReplacesAnOldPackageAndDropsFolderParts)
{
    // A stale file with the same name, which the download must overwrite.
    QFile old(temp.filePath(QStringLiteral("Homebrew-4.2.0.pkg")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("left over from an earlier run");
    old.close();
    // Folder parts in the asset name are dropped; only the last part names the saved file.
    setAssets({asset("release/files/Homebrew-4.2.0.pkg", server.downloadUrl("first.pkg"))});
    const SetupModel::HomebrewDownload result = download();
    ASSERT_TRUE(result.file.has_value()) << result.error.description.toStdString();
    EXPECT_EQ(*result.file, temp.filePath(QStringLiteral("Homebrew-4.2.0.pkg")));
    QFile file(*result.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("package:first.pkg"));
    EXPECT_EQ(tempEntries(), QStringList{QStringLiteral("Homebrew-4.2.0.pkg")});
}

TEST_F(HomebrewDownload, NoServerIsATransportError)
{
    // A port that was just free: nobody listens there.
    QTcpServer probe;
    // Port 0 makes the system choose a free port; closing the listener leaves nobody there, so the
    // connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    SetupEnvironment environment = SetupEnvironment::system();
    environment.releaseServer = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    environment.temporaryDirectory = temp.path();
    SetupModel model(std::move(environment));
    const SetupModel::HomebrewDownload result = QCoro::waitFor(model.downloadHomebrewInstaller());
    EXPECT_FALSE(result.file.has_value());
    // A connection failure is reported under the network-reply domain with a non-empty
    // description, not as a decoding or URL error.
    EXPECT_EQ(result.error.domain, QStringLiteral("QNetworkReply.NetworkError"));
    EXPECT_FALSE(result.error.description.isEmpty());
}

}  // namespace
