// What the clipboard's blocks are called and how they are written on X11:
// file lists as file URIs (a file manager's "x-special/gnome-copied-files",
// else "text/uri-list").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv::platform::linux_desktop {

inline constexpr std::string_view kTargets = "TARGETS";
inline constexpr std::string_view kIncr = "INCR";
inline constexpr std::string_view kUtf8String = "UTF8_STRING";
inline constexpr std::string_view kTextPlainUtf8 = "text/plain;charset=utf-8";
inline constexpr std::string_view kTextPlain = "text/plain";
// Latin-1, the text of older programs.
inline constexpr std::string_view kString = "STRING";
// Whatever encoding the owner chooses, named by the type of its answer.
inline constexpr std::string_view kText = "TEXT";
inline constexpr std::string_view kCompoundText = "COMPOUND_TEXT";
inline constexpr std::string_view kGnomeCopiedFiles = "x-special/gnome-copied-files";
inline constexpr std::string_view kUriList = "text/uri-list";
inline constexpr std::string_view kImagePng = "image/png";
inline constexpr std::string_view kImageBmp = "image/bmp";
// A password manager's hint; with the content "secret" it asks clipboard
// managers to keep the content out of their history.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";
// Offered with every content the program puts on the clipboard, so that the
// copy a Wayland compositor makes of it is still known as the program's own.
inline constexpr std::string_view kOwnOfferTarget = "application/x-corvantis-offer";

// "file://" and the path with every byte but the unreserved ones and "/"
// percent-encoded.
std::string file_uri(std::string_view path);
// The local path of a file URI (no host or "localhost"), percent-decoded;
// none for other URIs, other hosts, bad escapes and NUL bytes (raw or escaped).
std::optional<std::string> path_of_file_uri(std::string_view uri);

// The file paths of a URI list (lines ended by CR LF or LF, "#" lines
// skipped); URIs that name no local file are left out.
std::vector<std::string> paths_of_uri_list(std::string_view text);
// The same for a file manager's copy: a first line "copy" or "cut", then URIs.
std::vector<std::string> paths_of_copied_files(std::string_view text);

// The targets a text is read from, in the order they are preferred.
inline constexpr std::string_view kTextTargets[] = {kUtf8String, kTextPlainUtf8, kTextPlain, kString, kText};

enum class TextEncoding { Utf8, Latin1 };
// How the text of an answer of this type is encoded; none for a type whose
// text cannot be read here. A compound text is read only while it switches
// to no other character set (no ESC or CSI), when it is Latin-1.
std::optional<TextEncoding> encoding_of(std::string_view type, std::span<const std::uint8_t> bytes);

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes);
// None when the text holds a character beyond U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view text);

std::string uri_list(std::span<const std::string> paths);
std::string copied_files(std::span<const std::string> paths);

}  // namespace cv::platform::linux_desktop
