#pragma once

#include <QString>

#include <stdexcept>

// A downloaded attachment could not be put into its folder: the text names
// the path and the system's reason.
class SupportFileError : public std::runtime_error {
public:
    explicit SupportFileError(const QString& description);

    const QString& description() const { return m_description; }

private:
    QString m_description;
};
