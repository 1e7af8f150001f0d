#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// One PellVesk install folder (bin/, libexec/pellvesk/, share/pellvesk/) and
// the facts its share/pellvesk/Info.json records: identifier, version, build.
// The folder is relocatable, so everything is found relative to it.
//
//     const Bundle& running = Bundle::main();
//     QString version = running.shortVersion().value_or("?");
//
// A Bundle is a plain value: Info.json is read once, when it is made.
class Bundle {
public:
    // The install this process runs from: the folder above the bin/ that
    // holds the executable (/proc/self/exe). Made once per run.
    static const Bundle& main();
    // Test programs live outside bin/. Their main points main() at the build
    // tree before anything asks for it; later calls change nothing.
    static void setMainFolderForTesting(const QString& folder);

    explicit Bundle(const QString& folder);

    // The identifier every PellVesk install carries.
    static QString applicationIdentifier();
    // Whether `folder` looks like an install of PellVesk, as cmake --install
    // makes it and a release unpacks: a real folder (no link) that holds
    // nothing but bin/, libexec/ and share/ at its top, each a real folder,
    // with bin/pellvesk a regular file (no link) its owner may execute. The
    // menu entry, the autostart file, the updater and the start's repair all
    // go by this one rule; a build tree is no install. Its Info.json is not
    // read here: whoever needs the identifier asks for it.
    static bool isInstallFolder(const QString& folder);
    // share/pellvesk/Info.json below folder.
    static QString infoFilePath(const QString& folder);

    // The install folder, absolute and clean.
    QString path() const { return folder_; }
    // Whether path() names the folder: false when its bytes hold one that is
    // no text in the locale (the facts are still read from the folder).
    bool pathIsExact() const { return exact_; }
    // Info.json's top-level object; none when the file is missing, unreadable
    // or holds anything but an object.
    const std::optional<QJsonObject>& infoDictionary() const { return info_; }

    // The text under "CFBundleIdentifier", "CFBundleShortVersionString" and
    // "CFBundleVersion"; none when absent or not text.
    std::optional<QString> identifier() const { return text("CFBundleIdentifier"); }
    std::optional<QString> shortVersion() const { return text("CFBundleShortVersionString"); }
    std::optional<QString> build() const { return text("CFBundleVersion"); }

    // The install at the path's bytes (the running one's, from /proc/self/exe).
    static Bundle fromBytes(const QByteArray& folder);

private:
    Bundle() = default;
    std::optional<QString> text(const char* key) const;

    QString folder_;
    std::optional<QJsonObject> info_;
    bool exact_ = true;
};
