/*
 * Checks a downloaded release package before the swap and returns the folder to install. It
 * compares the file's size and SHA-256 with the signed manifest, requires a zip suffix, and
 * unpacks the package with the public key. It then requires a single install folder with an
 * executable exchange tool, a readable info dictionary, the running identifier, the manifest's
 * version and build, and files matching the signed list. unpackAndVerify only passes the manager's
 * key and identifier to verifyPackage, which install runs off the GUI thread.
 */
#include "UpdateManager.h"

#include "FileListSignature.h"
#include "PackageArchive.h"
#include "Sha256.h"
#include "SwapScript.h"
#include "UpdateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

namespace {

[[noreturn]] void failWithSystemError(const QString& path)
{
    // errno is copied first so that building the message cannot change it before strerror reads
    // it.
    const int error = errno;
    throw std::runtime_error(path.toStdString() + ": " + std::strerror(error));
}

}  // namespace

QString UpdateManager::unpackAndVerify(const QString& package, const UpdateManifest& manifest,
                                       const QString& into) const
{
    return verifyPackage(package, manifest, into, m_configuration.publicKey, m_running.identifier());
}

QString UpdateManager::verifyPackage(const QString& package, const UpdateManifest& manifest, const QString& into,
                                     const QString& publicKey, const std::optional<QString>& runningIdentifier)
{
    struct stat status {};
    if (stat(QFile::encodeName(package).constData(), &status) != 0)
        failWithSystemError(package);
    // The cheap size test comes first, so a package of the wrong length is refused before it is
    // hashed.
    if (qint64(status.st_size) != manifest.size)
        throw UpdateError::damaged();
    if (Sha256::hexOfFile(package) != manifest.sha256.toLower())
        throw UpdateError::damaged();
    if (QFileInfo(package).suffix().toLower() != QLatin1String("zip"))
        throw UpdateError::notAnApp();
    if (!QDir().mkpath(into))
        failWithSystemError(into);
    PackageArchive::unpack(package, into, publicKey);

    // Exactly one install folder, nothing beside it.
    const QStringList entries =
        QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A zip holding an install folder and a README, for instance, gives two entries and is
    // refused.
    if (entries.size() != 1)
        throw UpdateError::notAnApp();
    const QString folder = into + QLatin1Char('/') + entries.first();
    // Only what the self-replacement test accepts later: an install with
    // anything else at its top could never take another update.
    if (!Bundle::isInstallFolder(folder))
        throw UpdateError::notAnApp();
    // The swap script puts the release in place with the release's own tool.
    const QFileInfo exchange(folder + QLatin1Char('/') + SwapScript::exchangeTool());
    if (exchange.isSymLink() || !exchange.isFile() || !(exchange.permissions() & QFileDevice::ExeOwner))
        throw UpdateError::notAnApp();
    const Bundle bundle(folder);
    if (!bundle.infoDictionary())
        throw UpdateError::notAnApp();

    if (bundle.identifier() != runningIdentifier)
        throw UpdateError::wrongApp();
    if (bundle.shortVersion() != manifest.version)
        throw UpdateError::damaged();
    // An empty manifest build skips this test; otherwise a package without a build reads as empty
    // text and fails.
    if (!manifest.build.isEmpty() && bundle.build().value_or(QString()) != manifest.build)
        throw UpdateError::damaged();
    // The first file that disagrees becomes the tool error's detail, which install writes to the
    // log.
    if (const std::optional<QString> mismatch = FileListSignature::firstMismatch(folder, publicKey))
        throw UpdateError::tool(UpdateError::packageSignatureTool(), *mismatch);
    return folder;
}
