#pragma once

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
    // share/pellvesk/Info.json below folder.
    static QString infoFilePath(const QString& folder);

    // The install folder, absolute and clean.
    QString path() const { return folder_; }
    // Info.json's top-level object; none when the file is missing, unreadable
    // or holds anything but an object.
    const std::optional<QJsonObject>& infoDictionary() const { return info_; }

    // The text under "CFBundleIdentifier", "CFBundleShortVersionString" and
    // "CFBundleVersion"; none when absent or not text.
    std::optional<QString> identifier() const { return text("CFBundleIdentifier"); }
    std::optional<QString> shortVersion() const { return text("CFBundleShortVersionString"); }
    std::optional<QString> build() const { return text("CFBundleVersion"); }

private:
    std::optional<QString> text(const char* key) const;

    QString folder_;
    std::optional<QJsonObject> info_;
};
