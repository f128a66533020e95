// Small text helpers for tests that read what a program printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// text without the line feeds and spaces at its end.
inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of text, without their line feeds.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A command listed in a help text: its name and short text.
struct Listed {
  std::string name;
  std::string shortText;
};

// The "Available Commands:" of a help text, in the order they are listed:
// what a test takes from the program instead of pinning the list again.
inline std::vector<Listed> listedCommands(const std::string& help) {
  std::vector<Listed> out;
  bool inList = false;
  for (const std::string& line : lines(help)) {
    if (line == "Available Commands:") {
      inList = true;
    } else if (inList && line.starts_with("  ")) {
      const size_t end = line.find(' ', 2);
      out.push_back({line.substr(2, end - 2), line.substr(line.find_first_not_of(' ', end))});
    } else if (inList) {
      break;
    }
  }
  return out;
}

}  // namespace testsupport
