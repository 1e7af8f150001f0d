#pragma once

#include <QString>

#include <exception>
#include <string>

// The updater's own failures. Texts name the host of the configured server,
// so an error carries that host from where it was raised.
class UpdateError : public std::exception {
public:
    enum class Kind { server, tool, invalidSignature, wrongApp, damaged, notAnApp, diskFull };

    // Unexpected answer: "HTTP " and the status, or "?" for no HTTP answer.
    static UpdateError server(const QString& detail, const QString& host);
    // A tool or step of the installation failed: its name and its output.
    static UpdateError tool(const QString& name, const QString& output);
    static UpdateError invalidSignature(const QString& host);
    static UpdateError wrongApp();
    static UpdateError damaged();
    static UpdateError notAnApp();
    // The disk ran out of room while the package was unpacked.
    static UpdateError diskFull();

    Kind kind() const { return m_kind; }
    // The server's detail, or the tool's name.
    const QString& detail() const { return m_detail; }
    // The tool's output.
    const QString& output() const { return m_output; }
    const QString& host() const { return m_host; }

    // The text for the user, in the kit's language at this call. The
    // package's own checks (the tool names below) say only what is wrong.
    QString errorDescription() const;
    // The whole detail, for the log: a tool's name and its output.
    QString logDetail() const;
    // The names the package's checks raise tool() with: the unpacking and
    // the signed list.
    static QString packageArchiveTool();
    static QString packageSignatureTool();
    const char* what() const noexcept override;

    friend bool operator==(const UpdateError& a, const UpdateError& b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail && a.m_output == b.m_output && a.m_host == b.m_host;
    }

private:
    UpdateError(Kind kind, QString detail, QString output, QString host);

    Kind m_kind;
    QString m_detail;
    QString m_output;
    QString m_host;
    std::string m_what;
};

// What the user reads for any failure the updater meets: an UpdateError's
// description, the decoder's text for unreadable data, else the exception's own.
QString localizedDescription(const std::exception& error);
