// The "completion" command and its four shell commands: help texts, argument
// check, and the scripts they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using testsupport::klv;

// Runs the built klv program and compares what it writes, on both streams, with texts spelled out
// here, so a single blank moved in a usage layout fails a test. The expected helps are assembled
// from two shared blocks, the global flags below and the flags of a shell command, which
// shellFlags fills in with the shell's name. Generated scripts are checked by their first lines
// and a few telling substrings, and the files left by the build are compared with fresh output.
// Each test starts its own processes, so the tests may run in any order.
const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --text   Pretty-print output (default: raw JSON)\n";

// "%s" is a plain marker that shellFlags replaces, not a printf format. The longer
// --no-descriptions sets the description column, which is why "-h, --help" is padded wider here
// than in the group's own help.
const std::string kShellFlags =
    "Flags:\n"
    "  -h, --help              help for %s\n"
    "      --no-descriptions   disable completion descriptions\n";

// Works on a copy, as the template is const and shared: shellFlags("zsh") gives "help for zsh".
// The marker must stay in the template, because without it find returns npos and replace throws
// std::out_of_range.
std::string shellFlags(const std::string& shell) {
  std::string out = kShellFlags;
  return out.replace(out.find("%s"), 2, shell);
}

TEST(CompletionCommands, GroupShowsItsHelpEvenWithAnUnknownWord) {
  // Names are padded to the longest one, "powershell" with 10 characters, plus two blanks, so
  // "bash" is followed by 8.
  const std::string help =
      "Generate the autocompletion script for klv for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n"
      "\n"
      "Usage:\n"
      "  klv completion [command]\n"
      "\n"
      "Available Commands:\n"
      "  bash        Generate the autocompletion script for bash\n"
      "  fish        Generate the autocompletion script for fish\n"
      "  powershell  Generate the autocompletion script for powershell\n"
      "  zsh         Generate the autocompletion script for zsh\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for completion\n"
      "\n" +
      kGlobalFlags +
      "\n"
      "Use \"klv completion [command] --help\" for more information about a command.\n";
  // The bare group, a word it does not know and an explicit --help must be indistinguishable: same
  // text, status 0, silent standard error. The shell commands below differ, as they reject an
  // extra word with status 1.
  for (auto args : std::vector<std::vector<std::string>>{
           {"completion"}, {"completion", "foo"}, {"completion", "--help"}}) {
    auto r = klv(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CompletionCommands, ShellHelpTexts) {
  // The usage line of bash has no "[flags]", unlike the other three shells, although the command
  // takes the same flags. ShellCommandsAcceptNoWords expects the same form.
  const std::string bash =
      "Generate the autocompletion script for the bash shell.\n"
      "\n"
      "This script depends on the 'bash-completion' package.\n"
      "If it is not installed already, you can install it via your OS's package manager.\n"
      "\n"
      "To load completions in your current shell session:\n"
      "\n"
      "\tsource <(klv completion bash)\n"
      "\n"
      "To load completions for every new session, execute once:\n"
      "\n"
      "#### Linux:\n"
      "\n"
      "\tklv completion bash > /etc/bash_completion.d/klv\n"
      "\n"
      "#### macOS:\n"
      "\n"
      "\tklv completion bash > $(brew --prefix)/etc/bash_completion.d/klv\n"
      "\n"
      "You will need to start a new shell for this setup to take effect.\n"
      "\n"
      "Usage:\n"
      "  klv completion bash\n"
      "\n" +
      shellFlags("bash") + "\n" + kGlobalFlags;
  const std::string zsh =
      "Generate the autocompletion script for the zsh shell.\n"
      "\n"
      "If shell completion is not already enabled in your environment you will need\n"
      "to enable it.  You can execute the following once:\n"
      "\n"
      "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n"
      "\n"
      "To load completions in your current shell session:\n"
      "\n"
      "\tsource <(klv completion zsh)\n"
      "\n"
      "To load completions for every new session, execute once:\n"
      "\n"
      "#### Linux:\n"
      "\n"
      "\tklv completion zsh > \"${fpath[1]}/_klv\"\n"
      "\n"
      "#### macOS:\n"
      "\n"
      "\tklv completion zsh > $(brew --prefix)/share/zsh/site-functions/_klv\n"
      "\n"
      "You will need to start a new shell for this setup to take effect.\n"
      "\n"
      "Usage:\n"
      "  klv completion zsh [flags]\n"
      "\n" +
      shellFlags("zsh") + "\n" + kGlobalFlags;
  const std::string fish =
      "Generate the autocompletion script for the fish shell.\n"
      "\n"
      "To load completions in your current shell session:\n"
      "\n"
      "\tklv completion fish | source\n"
      "\n"
      "To load completions for every new session, execute once:\n"
      "\n"
      "\tklv completion fish > ~/.config/fish/completions/klv.fish\n"
      "\n"
      "You will need to start a new shell for this setup to take effect.\n"
      "\n"
      "Usage:\n"
      "  klv completion fish [flags]\n"
      "\n" +
      shellFlags("fish") + "\n" + kGlobalFlags;
  const std::string powershell =
      "Generate the autocompletion script for powershell.\n"
      "\n"
      "To load completions in your current shell session:\n"
      "\n"
      "\tklv completion powershell | Out-String | Invoke-Expression\n"
      "\n"
      "To load completions for every new session, add the output of the above command\n"
      "to your powershell profile.\n"
      "\n"
      "Usage:\n"
      "  klv completion powershell [flags]\n"
      "\n" +
      shellFlags("powershell") + "\n" + kGlobalFlags;
  // The whole text is compared, and the trace names the shell, since all four share this one
  // assertion.
  for (const auto& [shell, help] : std::vector<std::pair<std::string, std::string>>{
           {"bash", bash}, {"zsh", zsh}, {"fish", fish}, {"powershell", powershell}}) {
    SCOPED_TRACE(shell);
    auto r = klv({"completion", shell, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help);
  }
}

TEST(CompletionCommands, ShellCommandsAcceptNoWords) {
  auto r = klv({"completion", "bash", "foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The usage follows the error on standard error, so a script redirected to a file never receives
  // it. It is the help's tail from "Usage:" on, plus one more newline that closes the error output
  // with a blank line.
  EXPECT_EQ(r.err,
            "Error: unknown command \"foo\" for \"klv completion bash\"\n"
            "Usage:\n"
            "  klv completion bash\n"
            "\n" +
                shellFlags("bash") + "\n" + kGlobalFlags + "\n");
}

TEST(CompletionCommands, ScriptsStartWithTheirHeaderAndNameTheRequest) {
  // 36 - 3 = 33 blanks. A program name of another length would need another count.
  const std::string pad(33, ' ');  // "klv" left-aligned in 36 columns
  struct Case {
    std::string shell;
    // The exact start of the script, newline included. For zsh the "#compdef" line has to be the
    // very first, because compinit reads only the first line of a file to learn which command it
    // completes.
    std::string head;
  };
  const std::vector<Case> cases = {
      {"bash", "# bash completion for klv" + pad + " -*- shell-script -*-\n"},
      {"zsh", "#compdef klv\ncompdef _klv klv\n# zsh completion for klv" + pad +
                  " -*- shell-script -*-\n"},
      {"fish", "# fish completion for klv" + pad + " -*- shell-script -*-\n"},
      {"powershell", "# powershell completion for klv" + pad + " -*- shell-script -*-\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    auto plain = klv({"completion", c.shell});
    auto noDesc = klv({"completion", c.shell, "--no-descriptions"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    // substr stops at the end of the text, so output shorter than the head fails the comparison
    // and does not throw.
    EXPECT_EQ(plain.out.substr(0, c.head.size()), c.head);
    EXPECT_EQ(plain.out.find("{{"), std::string::npos) << "a placeholder was left";
    // The blank after the name matters: "__complete" is also the beginning of "__completeNoDesc",
    // and only with the blank does the search tell the two requests apart. The search for the
    // longer name on the plain script needs no blank, as nothing shorter contains it.
    EXPECT_NE(plain.out.find("__complete "), std::string::npos);
    EXPECT_EQ(plain.out.find("__completeNoDesc"), std::string::npos);
    EXPECT_NE(noDesc.out.find("__completeNoDesc "), std::string::npos);
    EXPECT_EQ(noDesc.out.find("__complete "), std::string::npos);
  }
}

TEST(CompletionCommands, FishAndPowerShellSilenceActiveHelp) {
  for (std::string shell : {"fish", "powershell"}) {
    EXPECT_NE(klv({"completion", shell}).out.find("KLV_ACTIVE_HELP"), std::string::npos) << shell;
  }
}

// A script that cannot be written fails as an execution error of its command
// line: the error line, then the usage of the shell's command; status 1.
TEST(CompletionCommands, UnwritableOutputIsAnExecutionError) {
  // Every write to /dev/full fails with "no space left", which gives a repeatable output error. A
  // shell is needed for the redirection, and standard error stays captured. With buffered output
  // the failure may appear only at the flush, so the command has to check that too.
  auto r = testsupport::run({"/bin/sh", "-c", std::string(KLV_BIN) + " completion zsh >/dev/full"});
  EXPECT_EQ(r.status, 1);
  // Takes the first line with its newline. Without any newline, npos + 1 wraps to 0 and the empty
  // result fails the comparison.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "Error: cannot write the completion script to standard output: No space left on "
            "device\n");
  EXPECT_NE(r.err.find("\nUsage:\n  klv completion zsh [flags]\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n\n")) << r.err;
}

TEST(CompletionCommands, BuildWritesTheCompletionFiles) {
  // The names are the ones the shells look up by themselves: bash-completion wants the command's
  // name, zsh an underscore before it, fish the ending ".fish".
  for (const auto& [file, shell] : std::vector<std::pair<std::string, std::string>>{
           {"klv", "bash"}, {"_klv", "zsh"}, {"klv.fish", "fish"}}) {
    SCOPED_TRACE(file);
    // Compared with what the program prints now, so a file left from an earlier build fails once
    // the scripts have changed.
    EXPECT_EQ(testsupport::readFile(std::string(KLV_BUILD_DIR) + "/completions/" + file),
              klv({"completion", shell}).out);
  }
}

}  // namespace
