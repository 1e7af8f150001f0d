#pragma once

#include <QString>
#include <QWidget>

// A small outlined badge "v" + version in the monospaced font of 10 points,
// secondary colour, keeping its ideal size.
class VeskVersionTag : public QWidget {
    Q_OBJECT
public:
    explicit VeskVersionTag(const QString& version, QWidget* parent = nullptr);

    QString version() const { return m_version; }
    // "v" followed by the version.
    static QString text(const QString& version);
    static QFont tagFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_version;
};

// The version badge for version, e.g. versionTag(appVersionString()).
VeskVersionTag* versionTag(const QString& version, QWidget* parent = nullptr);
