#pragma once

#include "DeskServer.h"
#include "EventLoopWait.h"
#include "SupportTestKit.h"
#include "TestEnv.h"

#include "KitConfiguration.h"
#include "support/SupportManager.h"
#include "support/SupportStore.h"

#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The support window's views against the real support manager, which talks
// to a support desk on 127.0.0.1 and keeps its store in temporary XDG folders.
class SupportViewTest : public ::testing::Test {
protected:
    SupportViewTest()
        : manager(makeManager())
    {}

    std::unique_ptr<SupportManager> makeManager() const
    {
        return std::make_unique<SupportManager>(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), desk.url(),
                                                                 KitConfiguration::productionPublicKey()));
    }

    SupportStore store() const { return SupportStore(SupportStore::fileURL(QStringLiteral("PELL"))); }

    // A ticket on the desk whose reference this machine keeps (newest first).
    std::string remember(const DeskServer::Made& made) const
    {
        SupportStore::Data data = store().load();
        data.tickets.prepend({QString::fromStdString(made.id), QString::fromStdString(made.token)});
        store().save(data);
        return made.id;
    }

    void refresh() const { QCoro::waitFor(manager->refresh(false)); }

    std::optional<SupportTicket> ticket(const std::string& id) const
    {
        for (const SupportTicket& t : manager->tickets())
            if (t.id == QString::fromStdString(id))
                return t;
        return std::nullopt;
    }

    // A file of `size` bytes (sparse: nothing is written).
    QString sizedFile(const QString& name, qint64 size) const
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    QString textFile(const QString& name, const QByteArray& content = "hello") const
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    ScopedXdgHome xdg;
    ScopedKitLanguage language{"en"};
    QTemporaryDir files;
    DeskServer desk;
    std::unique_ptr<SupportManager> manager;
};

inline QList<QUrl> urls(std::initializer_list<QString> paths)
{
    QList<QUrl> list;
    for (const QString& path : paths)
        list.append(QUrl::fromLocalFile(path));
    return list;
}

inline SupportUpload upload(const QString& name, qint64 size, const QString& type = QStringLiteral("text/plain"))
{
    return SupportUpload(name, type, QByteArray(qsizetype(size), 'x'));
}

// A picture in colour noise, whose PNG stays about as large as its pixels.
inline QImage noise(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = state;
        }
    }
    return image;
}
