#include "BakedSymbols.h"

// The baking itself draws every shape by its path operations.
std::optional<QPainterPath> Symbols::bakedShape(const QString&)
{
    return std::nullopt;
}
