#pragma once

#include <QWidget>

#include <optional>

class Divider;
class ToneLabel;
class SymbolLabel;

// One line of a card: an optional symbol, a title with its subtitle, and a
// view at the end given by the page. Every row but a card's last ends in a
// divider.
class Row : public QWidget {
    Q_OBJECT
public:
    Row(std::optional<QString> symbol, const QString& title, const QString& subtitle, bool last,
        QWidget* trailing = nullptr, QWidget* parent = nullptr);

    std::optional<QString> symbol() const { return m_symbol; }
    QString title() const;
    QString subtitle() const;
    bool isLast() const { return m_last; }
    QWidget* trailing() const { return m_trailing; }
    bool hasDivider() const { return m_divider != nullptr; }
    ToneLabel* subtitleLabel() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle);

private:
    std::optional<QString> m_symbol;
    bool m_last;
    QWidget* m_trailing;
    ToneLabel* m_title;
    ToneLabel* m_subtitle;
    Divider* m_divider = nullptr;
};
