#include "ManagerFixture.h"

#include <csignal>
#include <sys/resource.h>

namespace {

class ConfigFiles : public ManagerFixture {
protected:
    QString source(const QString& name, const QByteArray& content)
    {
        const QString path = m_sources.path() + QLatin1Char('/') + name;
        writeFile(path, content, 0644);
        return path;
    }

    QString m_missing() const { return m_sources.path() + QStringLiteral("/gone.conf"); }

    void choose(QStringList paths)
    {
        manager->setConfigFileChooser([paths] { return paths; });
    }

private:
    QTemporaryDir m_sources;
};

// Writes beyond a few bytes fail (EFBIG) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ConfigFiles, ImportCopiesPrivatelyAndRefreshes)
{
    TunnelManager& m = start();
    const QByteArray text = "[Interface]\nPrivateKey = k\nAddress = 10.8.0.5/24\n";
    choose({source("office.conf", text)});
    m.setErrorMessage(QStringLiteral("old"));
    m.importConfig();
    EXPECT_EQ(readFile(configPath("office")), text);
    EXPECT_EQ(modeOf(configPath("office")), 0600u);
    EXPECT_EQ(ids(), QStringList{"office"});
    EXPECT_EQ(row("office")->localAddress, QStringLiteral("10.8.0.5"));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return helper.count(HelperRequest::Command::status) == 1; }));
}

TEST_F(ConfigFiles, ImportOfAnExistingNameKeepsTheOldFile)
{
    addConfig("office", "original");
    TunnelManager& m = start();
    choose({source("office.conf", "replacement")});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("office.conf existiert bereits."));
    EXPECT_EQ(readFile(configPath("office")), "original");
    settle();
    EXPECT_EQ(helper.count(), 0u);  // nothing imported, no refresh
}

TEST_F(ConfigFiles, ImportOfOneExistingAndOneNewFileEndsWithoutMessage)
{
    addConfig("office", "original");
    TunnelManager& m = start();
    choose({source("office.conf", "replacement"), source("home.conf", "[Interface]\n")});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), std::nullopt);  // the refresh cleared it
    EXPECT_EQ(ids(), (QStringList{"home", "office"}));
    EXPECT_EQ(readFile(configPath("office")), "original");
}

TEST_F(ConfigFiles, CancelledImportChangesNothing)
{
    TunnelManager& m = start();
    m.setErrorMessage(QStringLiteral("keep"));
    choose({});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("keep"));
    EXPECT_TRUE(QDir(configsDir()).isEmpty());
}

TEST_F(ConfigFiles, FailedCopyIsReportedAndTheNextFileStillImported)
{
    TunnelManager& m = start();
    choose({m_missing(), source("home.conf", "[Interface]\n")});
    m.importConfig();
    EXPECT_EQ(ids(), QStringList{"home"});
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("Konfiguration importieren"));
    EXPECT_EQ(calls[0].line, 148);
    EXPECT_EQ(calls[0].function, QStringLiteral("importConfig()"));
    EXPECT_EQ(calls[0].error.code, ENOENT);

    // Alone, the failure's text stays: nothing was imported to refresh.
    choose({m_missing()});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Import fehlgeschlagen: No such file or directory"));
}

TEST_F(ConfigFiles, CreateWritesAPrivateFileAndRefreshes)
{
    TunnelManager& m = start();
    const QString content = QStringLiteral("[Interface]\nPrivateKey = ä\nAddress = 10.1.0.2/32\nMTU = 1380\n");
    EXPECT_EQ(m.createConfig(QStringLiteral("büro"), content), std::nullopt);
    EXPECT_EQ(readFile(configPath("büro")), content.toUtf8());
    EXPECT_EQ(modeOf(configPath("büro")), 0600u);
    EXPECT_EQ(ids(), QStringList{"büro"});
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(configsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"büro.conf"});
}

TEST_F(ConfigFiles, CreateWithAnExistingNameKeepsTheFile)
{
    addConfig("home", "mine");
    TunnelManager& m = start();
    EXPECT_EQ(m.createConfig(QStringLiteral("home"), QStringLiteral("other")),
              QStringLiteral("Einen Tunnel „home“ gibt es schon."));
    EXPECT_EQ(readFile(configPath("home")), "mine");
    EXPECT_EQ(m.errorMessage(), std::nullopt);
}

TEST_F(ConfigFiles, CreateThatCannotWriteIsReported)
{
    TunnelManager& m = start();
    std::optional<QString> result;
    {
        FileSizeLimit limit(4);
        result = m.createConfig(QStringLiteral("big"), QStringLiteral("[Interface]\nAddress = 10.0.0.1/32\n"));
    }
    EXPECT_EQ(result, QStringLiteral("Der Tunnel ließ sich nicht speichern: File too large"));
    EXPECT_FALSE(QFile::exists(configPath("big")));
    EXPECT_EQ(QDir(configsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("Tunnel speichern"));
    EXPECT_EQ(calls[0].line, 169);
    EXPECT_EQ(calls[0].function, QStringLiteral("createConfig(name:content:)"));
    EXPECT_TRUE(m.tunnels().isEmpty());
}

}  // namespace
