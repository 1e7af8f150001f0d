/*
 * A status mark: a green checkmark when ok and an orange exclamation mark otherwise, with a
 * matching accessible name. setOk changes the state, the symbol, the tone and the name together.
 */
#include "Check.h"
#include "PaletteStyle.h"

namespace {

PaletteStyle::Tone toneFor(bool ok)
{
    return ok ? PaletteStyle::Tone::SignalGreen : PaletteStyle::Tone::SignalOrange;
}

}  // namespace

Check::Check(bool ok, QWidget* parent)
    : SymbolLabel(symbolFor(ok), 18, toneFor(ok), parent)
    , m_ok(ok)
{
    // The accessible name gives the state in words, since the symbol alone carries no text.
    setAccessibleName(ok ? QStringLiteral("vorhanden") : QStringLiteral("fehlt"));
}

void Check::setOk(bool ok)
{
    m_ok = ok;
    setSymbol(symbolFor(ok), toneFor(ok));
    setAccessibleName(ok ? QStringLiteral("vorhanden") : QStringLiteral("fehlt"));
}

QString Check::symbolFor(bool ok)
{
    return ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
}
