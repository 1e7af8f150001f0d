/*
 * Gives each new upload a fresh random QUuid, so two equal files still compare unequal.
 */
#include "SupportUpload.h"

SupportUpload::SupportUpload(QString name, QString contentType, QByteArray data)
    : id(QUuid::createUuid())
    , name(std::move(name))
    , contentType(std::move(contentType))
    , data(std::move(data))
{}
