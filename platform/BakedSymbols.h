#pragma once

#include <QPainterPath>
#include <QString>

#include <optional>

// The symbols' shapes as their path operations make them, recorded at build
// time (platform/symbolbake): drawing a symbol then runs no union or stroke.
// Each is the very path Symbols::drawnShape gives, element for element.
namespace Symbols {

std::optional<QPainterPath> bakedShape(const QString& name);

}  // namespace Symbols
