#pragma once

#include "SymbolLabel.h"

// The present/missing mark at the end of a row.
class Check : public SymbolLabel {
    Q_OBJECT
public:
    explicit Check(bool ok, QWidget* parent = nullptr);

    bool isOk() const { return m_ok; }
    void setOk(bool ok);

    static QString symbolFor(bool ok);

private:
    bool m_ok;
};
