/*
 * Collects TypeScript declarations into one text, in which a name is written once and belongs to
 * one C++ type. reserve and declare share the table of owners, so a second type under a taken name
 * throws from either of them. literal and member spell strings and property names for that text.
 */
#include "cv/json/typescript.hpp"

#include <cstdio>

namespace cv::json {

namespace {

std::string clash(std::string_view name) {
  return "two types are both called " + std::string(name) + " in the page contract";
}

bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

// True on the first claim only; the same owner asking again gets false.
bool TypeScript::reserve(const std::string& name, std::type_index owner) {
  if (auto it = owners_.find(name); it != owners_.end()) {
    if (it->second != owner) throw std::logic_error(clash(name));
    return false;
  }
  owners_.emplace(name, owner);
  return true;
}

// A reserved name has an owner but no text yet, so written_ and not owners_ decides whether the
// text is added. A repeat by the same owner drops its text.
bool TypeScript::declare(std::string_view name, std::type_index owner, std::string text) {
  if (auto it = owners_.find(name); it == owners_.end()) owners_.emplace(std::string(name), owner);
  else if (it->second != owner) throw std::logic_error(clash(name));
  if (written_.contains(name)) return false;
  written_.emplace(name);
  text_ += text;
  text_ += '\n';
  return true;
}

std::string TypeScript::literal(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// A key such as a-b or 2x is no identifier and comes out quoted.
std::string TypeScript::member(std::string_view key) { return is_identifier(key) ? std::string(key) : literal(key); }

}  // namespace cv::json
