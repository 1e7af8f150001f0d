#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// wg-quick splits the values of Address and DNS at commas and blanks the
// shell's way, unquoted, as root: a "*", "?", "[" or "!(" in them is a file
// name pattern, and the names it finds in folders only root may read come
// back in wg-quick's complaints or go into resolv.conf. The helper takes no
// such value from anybody but root, and the application never writes or
// imports one; both ask this one rule.
namespace ConfigValues {

// The first of Address and DNS, in that spelling, whose value holds anything
// else than what addresses and name servers are written with: for Address
// hexadecimal digits, ".", ":", "/", "," and blanks; for DNS ASCII letters,
// digits, ".", "-", "_", ":", "," and blanks. Lines, keys and values are read
// the way wg-quick reads them (see WgQuickLines); nothing when every value
// passes.
std::optional<std::string> firstExpandingKey(std::string_view configuration);

// wg-quick trims every line it reads with bash patterns whose cost grows with
// the square of the line's length (a line of 16 KiB takes it close to a
// minute), and does a few process starts' worth of work for every address and
// route. A user's configuration stays within these, far above what a real
// one needs (a list of allowed networks that long can be split over several
// AllowedIPs lines), so that no up is still reading its file when its time
// bound ends it. Root's files are not bounded by them.
inline constexpr std::size_t maxLineBytes = 2048;
inline constexpr std::size_t maxUserFileBytes = 16 * 1024;

// Whether a line, its bytes before the line feed, is longer than maxLineBytes.
bool hasOverlongLine(std::string_view configuration);

// Settings through which wg-quick, as root, would reach beyond the user's own
// tunnel: any FwMark (wg-quick's clean-up after a failed up deletes every
// rule of that mark's table, another tunnel's among them), a Table other than
// "auto" or "off" (routes into another tunnel's table, or "local"; wg-quick
// compares case-sensitively and takes an empty one for "auto"), and a
// ListenPort below 1024 (a port that only root may bind, taken from a root
// service). A ListenPort is a plain decimal number here: wg takes service
// names ("domain") and numbers past 65535 ("65589" is 53) as well. Read like
// the command keys, in every section, by wg-quick's reading and wg's (see
// WgQuickLines). The first such key, in this spelling, or nothing.
std::optional<std::string> firstRootOnlyKey(std::string_view configuration);

// Whether wg-quick would hand name servers to resolvconf: a DNS line, read
// the way the value rule reads it, with anything but blanks and commas.
bool hasNameServers(std::string_view configuration);

// wg-quick hands a tunnel's name servers to resolvconf as a record named
// after the tunnel (behind a prefix only where Debian's resolvconf lists one
// in its interface-order), and takes it away by that name at down, as root.
// Other programs keep their records under an interface's name with their
// protocol after a "." ("eth0.dhclient", "eth0.inet"), or under their own
// name ("NetworkManager"); systemd-resolved's resolvconf reads the part
// before the "." as an interface. So a record is the tunnel's own only when
// its name has no "." and is no such program's: whether `tunnelName` is one.
bool isOwnRecordName(std::string_view tunnelName);

}  // namespace ConfigValues
