#pragma once
// The channels between the application, the plug-ins and the host: each channel's name, its methods and
// their argument keys, written once here so that the two ends of a channel can't drift apart. No Qt: the
// host and the plug-ins include it as well as the application.

#include <cstddef>
#include <string_view>

namespace zendari::channels {

// The host's window: "focus" restores the window and brings it to the front. No arguments; answers null.
namespace window {
inline constexpr char name[] = "zendari/window";
inline constexpr char focus[] = "focus";
} // namespace window

// The host's command line, handed to the application: "open" {arguments} with the arguments (a list of
// texts) of a later start of the program, which handed them over to this one. Answers null. The first
// start's own arguments reach the application with its entry point. The application opens the setup links
// among them; the host blanks those out of its process's own arguments, which other users can read.
namespace launch {
inline constexpr char name[] = "zendari/launch";
inline constexpr char open[] = "open";
inline constexpr char argumentsKey[] = "arguments";

// Whether an argument (UTF-8) is a setup link: the otpauth or otpauth-migration scheme, in any case.
inline bool isSetupLink(std::string_view argument) {
    const auto startsWith = [argument](std::string_view scheme) {
        if (argument.size() < scheme.size())
            return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            const char c = argument[i];
            if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != scheme[i])
                return false;
        }
        return true;
    };
    return startsWith("otpauth:") || startsWith("otpauth-migration:");
}
} // namespace launch

// Secure storage: "read" {name} gives the stored text or null; "write" {name, value} stores it; "remove"
// {name} deletes it (a missing entry is no failure). Failures are errors with the code `errorCode`.
namespace secureStorage {
inline constexpr char name[] = "zendari/secure_storage";
inline constexpr char read[] = "read";
inline constexpr char write[] = "write";
inline constexpr char remove[] = "remove";
inline constexpr char nameKey[] = "name";
inline constexpr char valueKey[] = "value";
inline constexpr char errorCode[] = "storage";
} // namespace secureStorage

// User verification: "isAvailable" gives whether the user can be verified; "verify" {reason} asks the user
// and gives whether they were verified.
namespace localAuth {
inline constexpr char name[] = "zendari/local_auth";
inline constexpr char isAvailable[] = "isAvailable";
inline constexpr char verify[] = "verify";
inline constexpr char reasonKey[] = "reason";
} // namespace localAuth

// "launch" {url} opens a web address in the default browser and gives whether it did.
namespace urlLauncher {
inline constexpr char name[] = "zendari/url_launcher";
inline constexpr char launch[] = "launch";
inline constexpr char urlKey[] = "url";
} // namespace urlLauncher

// "shareText" {text} hands a text to the platform's sharing.
namespace share {
inline constexpr char name[] = "zendari/share";
inline constexpr char shareText[] = "shareText";
inline constexpr char textKey[] = "text";
} // namespace share

} // namespace zendari::channels
