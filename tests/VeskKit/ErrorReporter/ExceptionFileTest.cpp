/*
 * Checks the file an uncaught exception leaves for the next start. Once configured and prepared,
 * ErrorReporter names a path under the XDG data home. Each recordException overwrites that file
 * with the newest exception's name, reason and demangled stack, and the file and its folder are
 * kept private to the owner. After unconfigure there is no path, and recording writes nothing.
 */
#include "ErrorReporterTesting.h"

#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Keeps only the permission bits so that 0600 and 0700 compare directly; a failed stat gives 0,
// which equals neither expected mode.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

TEST(ExceptionFile, HoldsNameReasonAndTheDemangledStackForTheNextStart)
{
    ScopedXdgHome home;
    ErrorReporterTesting::configure(KitConfiguration(VeskApp::pell, QStringLiteral("pell"),
                                                     QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                     KitConfiguration::productionPublicKey()));
    ErrorReporterTesting::prepareExceptionCapture();
    const QString path = home.dataHome() + QStringLiteral("/quenlaris/Support/PELL-exception.txt");
    EXPECT_EQ(ErrorReporter::exceptionFileURL(), path);

    // This record is replaced by the next one: the file is expected to hold only the runtime_error
    // text, with no trace of "older".
    ErrorReporter::recordException({QStringLiteral("std::logic_error"), QStringLiteral("older"), {}});
    ErrorReporter::recordException(
        {QStringLiteral("std::runtime_error"),
         QStringLiteral("kaputt"),
         {QStringLiteral("0   pellvesk    0x0000000000001000 __cxa_throw + 8"),
          QStringLiteral("1   pellvesk    0x0000000000002000 _ZN13TunnelManager9readStateEv + 52")}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("std::runtime_error: kaputt\n"
                             "0   pellvesk    0x0000000000001000 __cxa_throw + 8\n"
                             "1   pellvesk    0x0000000000002000 TunnelManager::readState() + 52"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700u);

    // Before start() there is no file to write.
    ErrorReporterTesting::unconfigure();
    ErrorReporterTesting::prepareExceptionCapture();
    // Removed first, so the exists check below can only see a file written after unconfigure.
    QFile::remove(path);
    EXPECT_FALSE(ErrorReporter::exceptionFileURL());
    ErrorReporter::recordException({QStringLiteral("std::runtime_error"), QString(), {}});
    EXPECT_FALSE(QFile::exists(path));
}
