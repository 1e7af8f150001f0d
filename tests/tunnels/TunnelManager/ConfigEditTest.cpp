/*
 * Tests ConfigEdits::ensureMTU, which adds an MTU = 1380 line to the first [Interface] section of
 * a configuration file, and ConfigEdits::parseAddress, which returns the first address found in a
 * file. The parameterised EnsureMtu cases write a file with mode 0644, call ensureMTU, and then
 * compare the bytes, the inode, the mode and the directory listing. A file that must stay
 * unchanged is therefore not even rewritten, while a changed one must end up with mode 0600 and no
 * file left beside it. Further tests cover empty and missing paths, a repeated call, a write that
 * fails under a lowered file-size limit, and the console message on success.
 */
#include "ManagerFixture.h"

#include <csignal>
#include <sys/resource.h>

namespace {

// One ensureMTU scenario: name becomes the gtest case name through the lambda at the end of the
// instantiation, before is the content written to disk, after the content expected afterwards.
struct MtuCase {
    const char* name;
    QByteArray before;
    QByteArray after;  // equal to `before` when the file must not be written
};

// Each instance gets its own temporary directory, so the listing check at the end sees only this
// case's file.
class EnsureMtu : public ::testing::TestWithParam<MtuCase> {
protected:
    QTemporaryDir dir;
};

TEST_P(EnsureMtu, AddsTheLineWhereItBelongs)
{
    const MtuCase& c = GetParam();
    const QString path = dir.path() + "/t.conf";
    // Mode 0644 differs from the 0600 a rewritten file must have, so the mode afterwards tells
    // whether the file was replaced.
    writeFile(path, c.before, 0644);
    // The inode is taken before the call; when the content must stay, an equal inode and the
    // untouched 0644 mode show that no replacement file took its place.
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);

    ConfigEdits::ensureMTU(path);

    EXPECT_EQ(readFile(path), c.after);
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    if (c.before == c.after) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written";
        EXPECT_EQ(modeOf(path), 0644u);
    } else {
        // Any changed file must come out as 0600, whatever mode it had before.
        EXPECT_EQ(modeOf(path), 0600u);
    }
    // Exactly one entry may remain, so any temporary file used for the write must be gone again.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"t.conf"});
}

// The rules are: MTU goes after the last Address line of the section, or right after the header if
// there is none. An existing MTU key, in any case or spacing and even before Address, means no
// change, but a commented one does not count. Only the first [Interface] section is edited, and an
// MTU under [Peer] is ignored. The header matches in any case and after leading whitespace, but
// not with inner spaces or a trailing comment. CRLF and a missing final break are kept, and a file
// that is not UTF-8 or is empty stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureMtu,
    ::testing::Values(
        MtuCase{
            "afterAddressBeforeDns",
            "[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = p\n",
            "[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\nMTU = 1380\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = p\n"},
        MtuCase{"afterTheSecondAddress", "[Interface]\nAddress = 10.0.0.2/32\nAddress = fd00::2/128\nDNS = 1.1.1.1\n",
                "[Interface]\nAddress = 10.0.0.2/32\nAddress = fd00::2/128\nMTU = 1380\nDNS = 1.1.1.1\n"},
        MtuCase{"afterTheHeaderWithoutAddress", "[Interface]\nPrivateKey = k\n",
                "[Interface]\nMTU = 1380\nPrivateKey = k\n"},
        MtuCase{"existingMtuAnyCaseAndSpacing", "[Interface]\nAddress = 10.0.0.2/32\nmtu=1420\n",
                "[Interface]\nAddress = 10.0.0.2/32\nmtu=1420\n"},
        MtuCase{"existingMtuBeforeAddress", "[Interface]\n  MTU   = 1280\nAddress = 10.0.0.2/32\n",
                "[Interface]\n  MTU   = 1280\nAddress = 10.0.0.2/32\n"},
        MtuCase{"commentedOutMtuIsNoMtu", "[Interface]\n# MTU = 1400\nAddress = 10.0.0.2/32\n",
                "[Interface]\n# MTU = 1400\nAddress = 10.0.0.2/32\nMTU = 1380\n"},
        MtuCase{"peerFirst", "[Peer]\nAddress = x\nMTU = 9000\n[Interface]\nAddress = 10.0.0.2/32\n",
                "[Peer]\nAddress = x\nMTU = 9000\n[Interface]\nAddress = 10.0.0.2/32\nMTU = 1380\n"},
        MtuCase{"onlyTheFirstInterfaceSection",
                "[Interface]\nAddress = 10.0.0.2/32\n[Interface]\nMTU = 1420\nAddress = 10.0.0.3/32\n",
                "[Interface]\nAddress = 10.0.0.2/32\nMTU = 1380\n[Interface]\nMTU = 1420\nAddress = 10.0.0.3/32\n"},
        MtuCase{"upperCaseHeader", "\t[INTERFACE]\nAddress = 10.0.0.2/32",
                "\t[INTERFACE]\nAddress = 10.0.0.2/32\nMTU = 1380"},
        MtuCase{"spacedHeaderIsAnotherSection", "[ Interface ]\nAddress = 10.0.0.2/32\n",
                "[ Interface ]\nAddress = 10.0.0.2/32\n"},
        MtuCase{"headerWithComment", "[Interface] # main\nAddress = 10.0.0.2/32\n",
                "[Interface] # main\nAddress = 10.0.0.2/32\n"},
        MtuCase{"noInterfaceSection", "[Peer]\nPublicKey = p\n", "[Peer]\nPublicKey = p\n"},
        MtuCase{"crLfKeepsItsLineEnds", "[Interface]\r\nAddress = 10.0.0.2/32\r\nDNS = 1.1.1.1\r\n",
                "[Interface]\r\nAddress = 10.0.0.2/32\r\nMTU = 1380\r\nDNS = 1.1.1.1\r\n"},
        MtuCase{"crLfWithoutFinalBreak", "[Interface]\r\nAddress = 10.0.0.2/32",
                "[Interface]\r\nAddress = 10.0.0.2/32\r\nMTU = 1380"},
        MtuCase{"noFinalBreakStaysWithout", "[Interface]\nPrivateKey = k", "[Interface]\nMTU = 1380\nPrivateKey = k"},
        MtuCase{"loneHeaderAtTheEnd", "[Interface]", "[Interface]\nMTU = 1380"},
        MtuCase{"notUtf8", "[Interface]\nAddress = 10.0.0.2/32\n# \xff\n",
                "[Interface]\nAddress = 10.0.0.2/32\n# \xff\n"},
        MtuCase{"emptyFile", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither an empty path nor a missing file has any effect; in particular ensureMTU must not create
// the missing file.
TEST(EnsureMtuPaths, EmptyOrMissingPathIsLeftAlone)
{
    ConfigEdits::ensureMTU(QString());
    QTemporaryDir dir;
    ConfigEdits::ensureMTU(dir.path() + "/missing.conf");
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing.conf"));
}

// The second call finds the line the first one added, so the file holds exactly one MTU line.
TEST(EnsureMtuPaths, AddsTheLineOnlyOnce)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.conf";
    writeFile(path, "[Interface]\nAddress = 10.0.0.2/32\n");
    ConfigEdits::ensureMTU(path);
    ConfigEdits::ensureMTU(path);
    EXPECT_EQ(readFile(path), "[Interface]\nAddress = 10.0.0.2/32\nMTU = 1380\n");
}

// Makes the write fail by lowering the file-size limit to 4096 bytes, below the file of about 5
// KB. It then checks that the old bytes survive, that exactly one error is reported with the
// expected context and function, and that the console line starts with the failure text and the
// path.
TEST(EnsureMtuPaths, FailedWriteIsReportedAndTheFileUnchanged)
{
    std::vector<ErrorReporter::Call> calls;
    ErrorReporter::setObserverForTesting([&](const ErrorReporter::Call& c) { calls.push_back(c); });
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.conf";
    // Larger than the limit below, which the console capture stays under.
    const QByteArray text = "[Interface]\nAddress = 10.0.0.2/32\n" + QByteArray(5000, '#') + "\n";
    writeFile(path, text);

    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the test
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, and the old limits are put back before any expectation runs.
    rlimit tiny = old;
    tiny.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    // Stdout is captured only around the call, so the check sees just ensureMTU's own output.
    testing::internal::CaptureStdout();
    ConfigEdits::ensureMTU(path);
    const std::string console = testing::internal::GetCapturedStdout();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Clearing the observer keeps later reports from being pushed into this test's local vector
    // after it goes out of scope.
    ErrorReporter::setObserverForTesting({});

    // The failed edit must leave neither a truncated nor a partly written file behind.
    EXPECT_EQ(readFile(path), text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("MTU ergänzen"));
    EXPECT_EQ(calls[0].file, QStringLiteral("PellVesk/TunnelManager"));
    EXPECT_EQ(calls[0].line, 407);
    EXPECT_EQ(calls[0].function, QStringLiteral("ensureMTU(in:)"));
    // rfind at position 0 tests that the capture starts with this prefix; the system's error text
    // after it is not fixed.
    EXPECT_EQ(console.rfind("[PellVesk] MTU konnte nicht ergänzt werden in " + path.toStdString() + ": ", 0), 0u)
        << console;
}

// A file holding only the header gains the line, and the console gets exactly one line naming the
// path.
TEST(EnsureMtuPaths, SuccessIsLoggedOnTheConsole)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.conf";
    writeFile(path, "[Interface]\n");
    testing::internal::CaptureStdout();
    ConfigEdits::ensureMTU(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[PellVesk] MTU = 1380 ergänzt in " + path.toStdString() + "\n");
}

// expected is nullopt when parseAddress must find nothing.
struct AddressCase {
    const char* name;
    QByteArray text;
    std::optional<QString> expected;
};

class ParseAddress : public ::testing::TestWithParam<AddressCase> {};

// parseAddress reads from a path, so each case's text is written to a file first.
TEST_P(ParseAddress, TakesTheFirstAddressWithoutPrefix)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/t.conf";
    writeFile(path, GetParam().text);
    EXPECT_EQ(ConfigEdits::parseAddress(path), GetParam().expected);
}

// The first Address-like key wins, in any section and any case, and a longer key such as Addresses
// counts too. The value is cut at the first comma or slash, so an IPv4 and IPv6 pair gives the
// first address without its prefix. An empty value is skipped in favour of a later line, but a
// value of only separators ends the search with nothing. CRLF is stripped, and a file that is not
// valid UTF-8 gives nothing even though its Address line comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAddress,
    ::testing::Values(
        AddressCase{"ipv4First", "[Interface]\nAddress = 10.0.0.2/32, fd00::2/128\n", QStringLiteral("10.0.0.2")},
        AddressCase{"ipv6NoSpaces", "[Interface]\nAddress=fd00::2/128\n", QStringLiteral("fd00::2")},
        AddressCase{"emptyThenLater", "Address =\n[Interface]\nAddress = 10.1.0.1/24\n", QStringLiteral("10.1.0.1")},
        AddressCase{"noAddressLine", "[Interface]\nPrivateKey = k\n", std::nullopt},
        AddressCase{"anySectionAnyCase", "[Peer]\n  ADDRESS = 192.168.1.1\n", QStringLiteral("192.168.1.1")},
        AddressCase{"longerKeyQualifies", "Addresses = 10.9.0.1/16\n", QStringLiteral("10.9.0.1")},
        AddressCase{"onlySeparatorsEndTheSearch", "Address = ,/\nAddress = 10.0.0.1\n", std::nullopt},
        AddressCase{"crLf", "[Interface]\r\nAddress = 10.0.0.7/32\r\n", QStringLiteral("10.0.0.7")},
        AddressCase{"notUtf8", "Address = 10.0.0.2/32\n\xfe\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither an empty path nor a nonexistent one is treated as an error; both simply give nullopt.
TEST(ParseAddressPaths, MissingFileOrEmptyPathGivesNothing)
{
    EXPECT_EQ(ConfigEdits::parseAddress(QString()), std::nullopt);
    EXPECT_EQ(ConfigEdits::parseAddress(QStringLiteral("/nonexistent/t.conf")), std::nullopt);
}

}  // namespace
