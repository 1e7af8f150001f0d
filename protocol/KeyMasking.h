#pragma once

#include <string>
#include <string_view>

// wg-quick and wg echo configuration lines they do not understand, keys and
// all, and a key that is not quite right (a character short, URL-safe, one
// "=" too many) is still the key. Whatever the helper answers, and whatever
// the application logs or shows of an answer, goes through this first.
namespace KeyMasking {

inline constexpr const char* hiddenKeyText = "(Schlüssel ausgeblendet)";
inline constexpr const char* hiddenLineText = "(Zeile ausgeblendet)";

// The text with
// - every run of 32 or more characters of A-Z, a-z, 0-9, "+", "/", "_" and
//   "-", with the "=" signs that follow it, replaced by hiddenKeyText (a key
//   is 43 of them and a "="; no word or path of ordinary output is that long
//   without a dot or a blank);
// - the quoted text of wg's "Key is not the correct length or format: `...'"
//   replaced by hiddenKeyText, and that of its "Line unrecognized: `...'" by
//   hiddenLineText: from the backquote of the first of them on a line to the
//   line's last "'" (to the end of the line when there is none), and the
//   same again after that quote. A key split over two lines leaves shorter
//   pieces, each quoted in one of these.
// Hiding what is hidden already changes nothing.
std::string hideKeys(std::string_view text);

// The text with every piece of 8 or more characters of the configuration's
// own PrivateKey and PresharedKey values replaced by hiddenKeyText: a key cut
// in two by a blank or a "." comes back from wg-quick or ip as halves that
// are each too short for the rule above. The values are read as wg reads
// them (see WgQuickLines), in every section and on every such line.
std::string hideKeyPieces(std::string_view text, std::string_view configuration);

}  // namespace KeyMasking
