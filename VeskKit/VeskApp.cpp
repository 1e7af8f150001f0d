/*
 * Maps each VeskApp case to its display word, accent colour pair and tile gradient by switching on
 * the stored case; nova and plume share colours.
 */
#include "VeskApp.h"

#include "PaletteStyle.h"

QString VeskApp::prefix() const
{
    switch (m_value) {
    case nova:
        return QStringLiteral("Nova");
    case orrin:
        return QStringLiteral("Orrin");
    case plume:
        return QStringLiteral("Plume");
    case pell:
        return QStringLiteral("Pell");
    }
    Q_UNREACHABLE();
}

QString VeskApp::productName() const
{
    return prefix() + QStringLiteral("Vesk");
}

VeskColor VeskApp::color() const
{
    switch (m_value) {
    case nova:
    case plume:
        return {0x007AFF, 0x0A84FF};
    case orrin:
        return {0xC8603A, 0xF0A07F};
    case pell:
        return {0x2563C9, 0x7EAAF5};
    }
    Q_UNREACHABLE();
}

VeskApp::Tile VeskApp::tile() const
{
    switch (m_value) {
    case nova:
    case plume:
        return {0x2F95FF, 0x0A4DB0};
    case orrin:
        return {0xD97858, 0xDA6A46};
    case pell:
        return {0x3572DB, 0x153C80};
    }
    Q_UNREACHABLE();
}

void VeskApp::tintWidgets() const
{
    const VeskColor accent = color();
    // The accent is captured by value, so the palette callback stays valid after this VeskApp is
    // gone and resolves against each palette it is given.
    PaletteStyle::setAccent([accent](const QPalette& palette) { return accent.resolve(palette); });
}
