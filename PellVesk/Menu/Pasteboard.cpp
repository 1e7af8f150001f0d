/*
 * Puts text on the system clipboard, dropping what it held.
 */
#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

void copyToPasteboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // setMimeData takes ownership of this object, so it must not be deleted here.
    auto* data = new QMimeData;
    data->setText(text);
    clipboard->setMimeData(data);
}
