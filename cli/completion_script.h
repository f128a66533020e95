// The completion scripts: one template per shell, embedded from
// cli/completion/ when the program is built, filled with the program's name,
// the request command's name and the directive bits.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The four shells a script is written for.
enum class Shell { Bash, Zsh, Fish, PowerShell };
inline constexpr Shell kShells[] = {Shell::Bash, Shell::Zsh, Shell::Fish, Shell::PowerShell};

// "bash", "zsh", "fish" or "powershell": the shell's command under "completion".
std::string_view shellName(Shell shell);

// The completion script of shell for the program named program; it requests
// candidates with "__completeNoDesc" when descriptions is false.
std::string completionScript(Shell shell, std::string_view program, bool descriptions);

// Values for the "{{key}}" marks of a template.
using TemplateValues = std::vector<std::pair<std::string_view, std::string>>;
// text with every "{{key}}" whose key has a value replaced by it; marks of
// other keys stay as they are. The scripts and the completion commands' help
// texts are filled this way.
std::string fillTemplate(std::string_view text, const TemplateValues& values);

}  // namespace cli
