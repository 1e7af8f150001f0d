#pragma once

#include <QString>

// The support desk's texts that take an argument, in the kit language of the
// moment; the argument goes in unchanged.

// Title line of the crash prompt: "PellVesk ist beim letzten Mal abgestürzt".
QString crashLine(const QString& appName);
// A file over 10 MB.
QString tooLargeText(const QString& fileName);
// Too many or too large files in total; every caller passes 5.
QString tooManyText(int maximumFiles);
// Under a request: its answers also go out by e-mail.
QString repliesAlsoSentText(const QString& email);
// The badge for unread staff answers.
QString newRepliesText(int count);
