#include "SupportFileError.h"

SupportFileError::SupportFileError(const QString& description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{}
