#pragma once

#include <QWidget>

class ToneLabel;
class SymbolLabel;

// A small capsule naming one thing PellVesk does, with its symbol.
class FeatureChip : public QWidget {
    Q_OBJECT
public:
    FeatureChip(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QString symbolName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolLabel* m_symbol;
    ToneLabel* m_title;
};
