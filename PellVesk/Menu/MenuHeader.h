#pragma once

#include <QWidget>

class QLabel;

// The menu's header: the fixed shield, the wordmark, the slogan, the version
// and the maker's name, in one row as wide as the panel.
class MenuHeader : public QWidget {
    Q_OBJECT
public:
    // width: the panel's width, which the row must keep to.
    explicit MenuHeader(int width, QWidget* parent = nullptr);

    QLabel* slogan() const { return m_slogan; }
    QLabel* maker() const { return m_maker; }
    QWidget* versionTag() const { return m_version; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    int m_width;
    QLabel* m_slogan = nullptr;
    QLabel* m_maker = nullptr;
    QWidget* m_version = nullptr;
};
