#include "SupportDecodingError.h"

namespace {

std::string whatText(const QString& codingPath, const QString& description)
{
    if (codingPath.isEmpty())
        return description.toStdString();
    return (codingPath + QStringLiteral(": ") + description).toStdString();
}

}  // namespace

SupportDecodingError::SupportDecodingError(Kind kind, QString codingPath, QString description)
    : std::runtime_error(whatText(codingPath, description))
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_description(std::move(description))
{}
