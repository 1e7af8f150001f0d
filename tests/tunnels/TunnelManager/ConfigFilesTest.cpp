/*
 * Tests TunnelManager's importConfig and createConfig against the fixture's configuration
 * directory and FakeHelper. importConfig takes the paths a chooser returns and refuses names, file
 * kinds, sizes and contents that cannot become a tunnel, adding one line per file to errorMessage.
 * It copies the rest with mode 0600 and refreshes the list, which shows up as a further status
 * request. createConfig writes a named configuration itself and returns its error text.
 * FileSizeLimit makes writes fail, so the error paths, their reports and the absence of leftover
 * files can be checked.
 */
#include "ManagerFixture.h"

#include "ConfigImport.h"

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Adds a private source directory for files to import, kept apart from the fixture's configuration
// directory.
class ConfigFiles : public ManagerFixture {
protected:
    // Sources are written with mode 0644, so the 0600 checks show that the import sets the mode
    // itself.
    QString source(const QString& name, const QByteArray& content)
    {
        const QString path = m_sources.path() + QLatin1Char('/') + name;
        writeFile(path, content, 0644);
        return path;
    }

    // Names a file that is never created, so copying it fails with ENOENT.
    QString m_missing() const { return m_sources.path() + QStringLiteral("/gone.conf"); }

    // Replaces the file dialog: the manager's chooser returns these paths on every call, and an
    // empty list acts as a cancelled choice.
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
    // Only the soft limit is lowered, and SIGXFSZ is ignored so that an oversized write returns an
    // error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the old limit and signal handler when the object leaves scope, so a block around
    // the call bounds the limit.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// After a settled start, one import copies the file with mode 0600, lists it with the address
// parsed from its Address line, clears the earlier error and causes a second status request.
TEST_F(ConfigFiles, ImportCopiesPrivatelyAndRefreshes)
{
    TunnelManager& m = startSettled();
    const QByteArray text = "[Interface]\nPrivateKey = k\nAddress = 10.8.0.5/24\n";
    choose({source("office.conf", text)});
    m.setErrorMessage(QStringLiteral("old"));
    m.importConfig();
    EXPECT_EQ(readFile(configPath("office")), text);
    EXPECT_EQ(modeOf(configPath("office")), 0600u);
    EXPECT_EQ(ids(), QStringList{"office"});
    EXPECT_EQ(row("office")->localAddress, QStringLiteral("10.8.0.5"));
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return helper.count(HelperRequest::Command::status) == 2; }));
}

// A taken name is refused without overwriting; the unchanged request count after settle shows that
// no refresh was sent.
TEST_F(ConfigFiles, ImportOfAnExistingNameKeepsTheOldFile)
{
    addConfig("office", "original");
    TunnelManager& m = startSettled();
    const std::size_t before = helper.count();
    choose({source("office.conf", "[Interface]\nreplacement")});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("office.conf existiert bereits."));
    EXPECT_EQ(readFile(configPath("office")), "original");
    settle();
    EXPECT_EQ(helper.count(), before);  // nothing imported, no refresh
}

// With both files in one choice, home is copied and listed beside office, while office keeps its
// original content.
TEST_F(ConfigFiles, ImportOfOneExistingAndOneNewFileKeepsTheLineOfTheOne)
{
    addConfig("office", "original");
    TunnelManager& m = start();
    choose({source("office.conf", "[Interface]\nreplacement"), source("home.conf", "[Interface]\n")});
    m.importConfig();
    // The refresh for home does not take away the line for office.
    EXPECT_EQ(m.errorMessage(), QStringLiteral("office.conf existiert bereits."));
    EXPECT_EQ(ids(), (QStringList{"home", "office"}));
    EXPECT_EQ(readFile(configPath("office")), "original");
}

// What the import refuses before copying, one line per file, while the good
// files of the same choice are copied.
TEST_F(ConfigFiles, ImportRefusesWhatCannotBecomeATunnelAndCopiesTheRest)
{
    // good passes every content check, and most cases reuse it under a bad name or with one bad
    // line appended.
    const QByteArray good = "[Interface]\nPrivateKey = k\nAddress = 10.8.0.5/24\n";
    // The special nodes and oddly named files live in their own directory, so the names can be
    // anything the cases need.
    QTemporaryDir other;
    auto at = [&](const QString& name) { return other.path() + QLatin1Char('/') + name; };
    auto put = [&](const QString& name, const QByteArray& content) {
        writeFile(at(name), content);
        return at(name);
    };
    // The largest file the helper takes from a user, in lines it takes too.
    QByteArray limit = "[Interface]\n";
    // Builds a file of exactly ConfigImport::maxBytes out of 64-byte comment lines, with newlines
    // filling the rest, so no line is long; tooLarge is one byte more. For example, with maxBytes
    // at 16384, the 12-byte header plus 255 lines reach 16332 bytes, and 52 newlines complete the
    // file.
    while (limit.size() + 64 <= ConfigImport::maxBytes)
        limit.append(QByteArray(63, '#') + '\n');
    limit.append(QByteArray(ConfigImport::maxBytes - limit.size(), '\n'));
    QByteArray tooLarge = limit + '#';
    // A FIFO, a directory, a link to a device and a socket node must all be refused as non-regular
    // files, while a link to a regular file is imported under the link's name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo.conf")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(at("folder.conf")));
    ASSERT_EQ(::symlink(QFile::encodeName(put("target.txt", good)).constData(),
                        QFile::encodeName(at("linked.conf")).constData()),
              0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(at("zero.conf")).constData()), 0);
    {
        // A socket node, which open(2) does not open at all.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // strncpy leaves the last byte of the zeroed sun_path as the terminator, and bind creates
        // the socket node, which stays after close.
        std::strncpy(addr.sun_path, QFile::encodeName(at("socket.conf")).constData(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    // line is the expected refusal text for the file, or nullptr when the file must be imported.
    struct Case {
        QString path;
        const char* line;  // nothing: imported
    };
    // Shared by the name cases: 15 characters pass and 16 fail, as do a shell substitution, a
    // space, an empty name and a non-ASCII letter; all the allowed symbols together pass. Only the
    // lower-case .conf suffix is accepted.
    const char* nameRule =
        "Der Name vor „.conf“ wird der Tunnelname und darf nur aus 1–15 Buchstaben (ohne "
        "Umlaute), Ziffern und den Zeichen _ = + . - bestehen.";
    // "AllowedIPs = " is 13 bytes, so 2048 - 13 ones make a line of exactly 2048 bytes before its
    // newline, which passes, and one more is refused. Also refused are a missing real [Interface]
    // header (a commented header or an Interface key does not count) and hook keys in any case.
    // Glob characters in Address or DNS outside a comment, FwMark even when spelled with a space,
    // Table local, and a ListenPort given as a name are refused as well.
    const std::vector<Case> cases = {
        {put("q$(id).conf", good), nameRule},
        {put("sixteen-letters1.conf", good), nameRule},
        {put("fifteen_letters.conf", good), nullptr},
        {put(" .conf", good), nameRule},
        {put(".conf", good), nameRule},
        {put("büro.conf", good), nameRule},
        {put("Az09_=+.-.conf", good), nullptr},
        {put("notes.txt", good), "Nur Dateien mit der Endung „.conf“ lassen sich importieren."},
        {put("home.CONF", good), "Nur Dateien mit der Endung „.conf“ lassen sich importieren."},
        {at("fifo.conf"), "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät."},
        {at("folder.conf"), "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät."},
        {at("zero.conf"), "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät."},
        {at("socket.conf"), "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät."},
        {at("linked.conf"), nullptr},
        {put("limit.conf", limit), nullptr},
        {put("large.conf", tooLarge), "Die Datei ist größer als 16 KiB – so groß ist keine WireGuard-Konfiguration."},
        {put("longline.conf", good + "[Peer]\nAllowedIPs = " + QByteArray(2048 - 13 + 1, '1') + "\n"),
         "Eine Zeile der Datei ist länger als 2048 Byte – lange Listen lassen sich auf mehrere Zeilen verteilen."},
        {put("longest.conf", good + "[Peer]\nAllowedIPs = " + QByteArray(2048 - 13, '1') + "\n"), nullptr},
        {put("random.conf", QByteArray("[Interface]\n\xff\xfe\x80", 16)),
         "Die Datei ist kein Text (UTF-8) und damit keine WireGuard-Konfiguration."},
        {put("peer.conf", "[Peer]\nPublicKey = p\n# [Interface]\nInterface = x\n"),
         "Die Datei hat keinen Abschnitt „[Interface]“ und ist damit keine WireGuard-Konfiguration."},
        {put("empty.conf", ""),
         "Die Datei hat keinen Abschnitt „[Interface]“ und ist damit keine WireGuard-Konfiguration."},
        {put("spaced.conf", "\t [interface]  # the header, in any case\nPrivateKey = k\n"), nullptr},
        {put("postup.conf", good + "PostUp = cp /bin/bash /tmp/x; chmod u+s /tmp/x\n"),
         "Die Datei führt Befehle als root aus (PostUp) – PellVesk übernimmt keine Konfiguration mit PreUp, PostUp, "
         "PreDown oder PostDown."},
        {put("spelled.conf", good + "\n[Peer]\nPublicKey = p\n  predown=ip link del x # why not\n"),
         "Die Datei führt Befehle als root aus (PreDown) – PellVesk übernimmt keine Konfiguration mit PreUp, PostUp, "
         "PreDown oder PostDown."},
        {put("commented.conf", good + "# PostUp = echo we used to have this\nTable = off # PreUp = x\n"), nullptr},
        {put("globbed.conf", good + "Address = 10.0.0.2/32, /root/.ssh/*\n"),
         "Die Datei enthält in Address Zeichen, die wg-quick als root zu Dateinamen erweitern würde – PellVesk "
         "übernimmt in Address nur Adressen und in DNS nur Server und Suchdomänen."},
        {put("dnsglob.conf", good + "\tdns\t= 10.7.0.53, /run/secret/!(alpha*)\n"),
         "Die Datei enthält in DNS Zeichen, die wg-quick als root zu Dateinamen erweitern würde – PellVesk "
         "übernimmt in Address nur Adressen und in DNS nur Server und Suchdomänen."},
        {put("plain.conf", good + "Address = 10.0.0.2/32, fd00::2/128 # /root/*\nDNS = 10.0.0.1, corp.example\n"),
         nullptr},
        {put("fwmark.conf", good + "Fw Mark = 51820\n"),
         "Die Datei setzt FwMark – darüber würde wg-quick als root auch die Routen anderer Tunnel ändern. PellVesk "
         "übernimmt FwMark nur vom System."},
        {put("table.conf", good + "Table = local\n"),
         "Die Datei setzt Table auf eine andere Routing-Tabelle als „auto“ oder „off“ – darüber würde wg-quick als "
         "root die Routen anderer Tunnel ändern."},
        {put("port.conf", good + "ListenPort = domain\n"),
         "Die Datei setzt ListenPort auf einen Port unter 1024 oder auf keine Zahl – solche Ports sind den Diensten "
         "des Systems vorbehalten. PellVesk übernimmt Ports von 1024 bis 65535."},
        {put("ownport.conf", good + "ListenPort = 51820\nTable = off\n"), nullptr},
    };
    // Gathers, in case order, the chosen paths, the expected lines of the form "name: text", and
    // the names expected in the configuration directory.
    QStringList chosen;
    QStringList lines;
    QStringList imported;
    for (const Case& c : cases) {
        chosen << c.path;
        const QString name = QFileInfo(c.path).fileName();
        if (c.line)
            lines << name + QStringLiteral(": ") + QString::fromUtf8(c.line);
        else
            imported << name;
    }

    // Were the pipe opened for reading the normal way, the import would wait
    // for a writer; this one comes late, so that the test fails, not hangs.
    std::atomic<bool> done{false};
    // Waits up to 60 × 50 ms = 3 s, then opens the FIFO for writing without blocking. That open
    // succeeds only while a reader holds the FIFO, so it releases a stuck import, which then shows
    // as more than 1000 ms elapsed.
    std::thread lateWriter([path = at("fifo.conf"), &done] {
        for (int i = 0; i < 60 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done)
            return;
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    TunnelManager& m = start();
    choose(chosen);
    QElapsedTimer took;
    took.start();
    m.importConfig();
    // Only importConfig is timed, and the 1000 ms bound lies well under the writer's 3 s delay.
    const qint64 elapsed = took.elapsed();
    // Set before join, so the writer returns at its next 50 ms check without touching the FIFO.
    done = true;
    lateWriter.join();

    EXPECT_LT(elapsed, 1000);
    // All refusals are joined into one message, one line per refused file in the order of choice,
    // with no trailing newline.
    EXPECT_EQ(m.errorMessage(), lines.join(QLatin1Char('\n')));
    QStringList copied = QDir(configsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Both lists are sorted, because the directory listing need not follow the order of choice.
    imported.sort();
    copied.sort();
    EXPECT_EQ(copied, imported);
    EXPECT_EQ(readFile(configPath("linked")), good);  // the link's target, under the link's name
    EXPECT_EQ(modeOf(configPath("linked")), 0600u);
    EXPECT_EQ(readFile(configPath("limit")).size(), ConfigImport::maxBytes);
    EXPECT_TRUE(reports().empty());  // refusals are the user's business, not errors
    // A header with leading whitespace, in lower case and with a trailing comment is accepted for
    // import.
    EXPECT_NE(row("spaced"), nullptr);
}

// A dangling link is not refused as a non-regular file; opening it fails, errorMessage carries the
// system's error text, one report is filed, and nothing is copied.
TEST_F(ConfigFiles, ImportOfALinkToNothingFailsLikeAnUnreadableFile)
{
    QTemporaryDir other;
    const QString link = other.path() + QStringLiteral("/gone.conf");
    ASSERT_EQ(::symlink("/nonexistent/target.conf", QFile::encodeName(link).constData()), 0);
    TunnelManager& m = start();
    choose({link});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Import fehlgeschlagen: No such file or directory"));
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(QDir(configsDir()).isEmpty());
}

// An empty choice counts as a cancel, so the earlier error message stays and nothing is written.
TEST_F(ConfigFiles, CancelledImportChangesNothing)
{
    TunnelManager& m = start();
    m.setErrorMessage(QStringLiteral("keep"));
    choose({});
    m.importConfig();
    EXPECT_EQ(m.errorMessage(), QStringLiteral("keep"));
    EXPECT_TRUE(QDir(configsDir()).isEmpty());
}

// The missing first file is reported once with ENOENT under the import context, and home is still
// copied and listed.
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

// A non-ASCII letter that the import would refuse is accepted here; the content is stored as
// UTF-8, and nullopt means success.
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

// A taken name comes back as the return value, while errorMessage stays empty and the file is
// kept.
TEST_F(ConfigFiles, CreateWithAnExistingNameKeepsTheFile)
{
    addConfig("home", "mine");
    TunnelManager& m = start();
    EXPECT_EQ(m.createConfig(QStringLiteral("home"), QStringLiteral("other")),
              QStringLiteral("Einen Tunnel „home“ gibt es schon."));
    EXPECT_EQ(readFile(configPath("home")), "mine");
    EXPECT_EQ(m.errorMessage(), std::nullopt);
}

// Under a 4-byte limit the write fails with EFBIG, whose strerror text ends the returned message.
// No file or temporary file remains, one report is filed, and no tunnel is listed.
TEST_F(ConfigFiles, CreateThatCannotWriteIsReported)
{
    TunnelManager& m = start();
    std::optional<QString> result;
    {
        // The block lifts the limit as soon as createConfig returns, before the checks read any
        // files.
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
