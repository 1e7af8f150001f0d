#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as the status line shows it: "0 B", "1023 B", "1.5 KB",
// "1024.0 KB", "931.3 GB", … up to "TB". Always with a decimal point,
// whatever the user's locale. Counts are never negative in practice; a
// negative one is shown as its magnitude with a minus sign.
QString formatBytes(qint64 count);
