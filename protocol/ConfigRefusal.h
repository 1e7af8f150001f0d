#pragma once

#include <string>
#include <string_view>

// The helper's answer to a configuration path it will not hand to wg-quick:
// the lead, ": " and one of the reasons below. The application turns each
// into a sentence of its own (HelperAnswerText), so both ends take them from
// here.
namespace ConfigRefusal {

inline constexpr std::string_view lead = "Config file not allowed";

inline constexpr std::string_view notAbsolute = "not an absolute path";
inline constexpr std::string_view missing = "does not exist";
inline constexpr std::string_view notRegularFile = "not a regular file";
inline constexpr std::string_view symbolicLink = "a symbolic link";
inline constexpr std::string_view otherOwner = "owned by another user";
inline constexpr std::string_view writableByOthers = "writable by others";
inline constexpr std::string_view tooLarge = "larger than 1 MiB";
inline constexpr std::string_view changedWhileChecked = "changed while it was checked";
inline constexpr std::string_view unreadable = "cannot be read";
inline constexpr std::string_view notCopied = "cannot be copied";
// A user's configuration past ConfigValues' bounds.
inline constexpr std::string_view tooLargeForUser = "larger than 16 KiB";
inline constexpr std::string_view lineTooLong = "a line longer than 2048 bytes";
// Name servers for a tunnel whose name is no record of its own (see
// ConfigValues::isOwnRecordName).
inline constexpr std::string_view sharedRecordName = "name servers under a name resolvconf keeps other records under";
// Followed by the key in parentheses: "runs commands (PostUp)".
inline constexpr std::string_view runsCommands = "runs commands";
// Followed by the key in parentheses: "a value wg-quick would expand (DNS)".
inline constexpr std::string_view expandsValue = "a value wg-quick would expand";

// Followed by the key in parentheses: "a setting only root may make (FwMark)".
inline constexpr std::string_view rootOnlySetting = "a setting only root may make";

// lead + ": " + reason.
std::string answer(std::string_view reason);
// lead + ": runs commands (" + key + ")".
std::string commandsAnswer(std::string_view key);
// lead + ": a value wg-quick would expand (" + key + ")".
std::string valueAnswer(std::string_view key);
// lead + ": a setting only root may make (" + key + ")".
std::string rootOnlyAnswer(std::string_view key);

}  // namespace ConfigRefusal
