/*
 * Fills a temporary folder with import candidates and records their paths in a fixed order. Each
 * regular file is written by put, which reports a failed open as a test failure but still returns
 * the path, so the list keeps its length and order.
 */
#include "ImportSources.h"

#include <QFile>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

QString put(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return path;
}

}  // namespace

ImportSources::ImportSources()
{
    const QByteArray good =
        "[Interface]\nPrivateKey = 4GsbRSz39wnCqMK3mS6ipSfCeX43aZxqxoR10UYjJr8=\n"
        "Address = 10.8.0.2/32\n\n[Peer]\nPublicKey = HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=\n"
        "AllowedIPs = 10.8.0.0/24\nEndpoint = 192.0.2.1:51820\n";
    paths << put(dir, QStringLiteral("heim.conf"), good);
    paths << put(dir, QStringLiteral("q$(id).conf"), good);
    const QString fifo = dir.filePath(QStringLiteral("fifo.conf"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    paths << fifo;
    // One mebibyte of comment characters after a section header, so that only its size sets it
    // apart.
    paths << put(dir, QStringLiteral("gross.conf"), "[Interface]\n" + QByteArray(1024 * 1024, '#'));
    // A fixed seed gives the same 4096 noise bytes on every run.
    std::mt19937 bytes(11);
    QByteArray noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(bytes());
    paths << put(dir, QStringLiteral("zufall.conf"), noise);
    paths << put(dir, QStringLiteral("befehle.conf"), good + "PostUp = iptables -A FORWARD -i %i -j ACCEPT\n");
    paths << put(dir, QStringLiteral("notizen.txt"), good);
}
