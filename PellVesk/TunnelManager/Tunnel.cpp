/*
 * Sorts tunnel rows by id with a case-insensitive collator in the user's locale, keeping the order
 * of equal ids.
 */
#include "Tunnel.h"

#include <QCollator>

#include <algorithm>

void sortTunnels(QList<Tunnel>& tunnels)
{
    QCollator collator;  // the user's current locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(tunnels.begin(), tunnels.end(),
                     [&collator](const Tunnel& a, const Tunnel& b) { return collator.compare(a.id, b.id) < 0; });
}
