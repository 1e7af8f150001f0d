#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// Why an answer of the web service or the support store could not be read: a
// key that is missing, a value of the wrong JSON type, or data that is not
// what it claims (bad JSON, an unreadable date). The whole answer is refused.
class SupportDecodingError : public std::runtime_error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    SupportDecodingError(Kind kind, QString codingPath, QString description);

    Kind kind() const { return m_kind; }
    // Where in the answer: "tickets[0].messages[2].createdOn"; empty for the top.
    const QString& codingPath() const { return m_codingPath; }
    const QString& description() const { return m_description; }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
};
