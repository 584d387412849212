// SPDX-License-Identifier: MIT
// A bash completion script made from the same command model the parser and
// the help use: every subcommand, its options, and what their values are.
#include "../streams.h"
#include "commands.h"

namespace vorelin_cli {

namespace {

// The words of a {a,b} list in a CLI11 type name such as TEXT:{json,text}.
std::string ChoicesOf(const std::string& typeName) {
  // Turns TEXT:{json,text} into "json text", the space-separated form compgen -W takes. Without
  // both braces the result is empty, which AddValueArms reads as no choices.
  const std::size_t open = typeName.find('{');
  const std::size_t close = typeName.find('}', open);
  if (open == std::string::npos || close == std::string::npos) {
    return {};
  }
  // The length leaves out both braces: with open at 5 and close at 15, substr(6, 9) gives
  // "json,text".
  std::string words = typeName.substr(open + 1, close - open - 1);
  for (char& c : words) {
    if (c == ',') c = ' ';
  }
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// The case arms that complete option values: files, variable names, choices.
void AddValueArms(const CLI::App& command, std::string& script) {
  for (const CLI::Option* option : command.get_options()) {
    // A flag takes no value, and a positional has no option name before it that $prev could match.
    if (option->get_items_expected_max() == 0 || option->get_positional()) {
      continue;
    }
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    // An arm with an empty pattern would be a syntax error in the script.
    if (names.empty()) {
      continue;
    }
    // CLI11 adds the text of validators to the type name, which is where the {a,b} list comes
    // from. FILE and VAR are compared whole, so a name with such an addition does not match them.
    const std::string typeName = option->get_type_name();
    std::string reply;
    if (typeName == "FILE") {
      reply = "compgen -f -- \"$cur\"";
    } else if (typeName == "VAR") {
      reply = "compgen -v -- \"$cur\"";
    } else if (const std::string choices = ChoicesOf(typeName); !choices.empty()) {
      reply = "compgen -W '" + choices + "' -- \"$cur\"";
    } else {
      // The command true prints nothing, so COMPREPLY ends up empty and no wrong value is offered.
      reply = "true";  // a value of the user's own
    }
    std::string pattern;
    for (const std::string& name : names) pattern += (pattern.empty() ? "" : "|") + name;
    // For -i and --in of type FILE the arm starts with "-i|--in)". Its return leaves _vorelin, so
    // option names are not offered where a value belongs.
    script += "        " + pattern + ") COMPREPLY=($(" + reply + ")); return ;;\n";
  }
}

// Flags are included here, unlike in AddValueArms. A purely positional argument has neither short
// nor long names and so adds nothing.
std::string OptionWords(const CLI::App& command) {
  std::vector<std::string> words;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_snames()) words.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) words.push_back("--" + name);
  }
  return Join(words);
}

std::string BashCompletion(const CLI::App& app) {
  std::vector<std::string> commandNames;
  for (const CLI::App* command : app.get_subcommands({})) {
    commandNames.push_back(command->get_name());
  }
  std::string script = "# bash completion for vorelin, made by 'vorelin completion bash'\n"
                       "_vorelin() {\n"
                       "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                       "    local command=\"\" i\n"
                       "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                       "        case \"${COMP_WORDS[i]}\" in\n"
                       "            -*) ;;\n"
                       "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
                       "        esac\n"
                       "    done\n"
                       "    case \"$command\" in\n"
                       "    \"\")\n"
                       "        COMPREPLY=($(compgen -W '" +
                       Join(commandNames) + " help " + OptionWords(app) +
                       "' -- \"$cur\"))\n"
                       "        return ;;\n"
                       "    help)\n"
                       "        if [ \"$prev\" = help ]; then\n"
                       "            COMPREPLY=($(compgen -W '" +
                       Join(commandNames) +
                       "' -- \"$cur\"))\n"
                       "        fi\n"
                       "        return ;;\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    script += "    " + command->get_name() + ")\n" + "        case \"$prev\" in\n";
    AddValueArms(*command, script);
    script += "        esac\n";
    script += "        if [[ \"$cur\" == -* ]]; then\n";
    script += "            COMPREPLY=($(compgen -W '" + OptionWords(*command) + "' -- \"$cur\"))\n";
    if (command->get_name() == "encrypt") {
      script += "        else\n            COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    } else if (command->get_name() == "completion") {
      script += "        else\n            COMPREPLY=($(compgen -W 'bash' -- \"$cur\"))\n";
    }
    script += "        fi\n        return ;;\n";
  }
  script += "    esac\n"
            "}\n"
            "complete -F _vorelin vorelin\n";
  return script;
}

class CompletionCommand : public Command {
 public:
  explicit CompletionCommand(CLI::App& app) : app_(app) {
    // Parsing fills shell_ by reference, so this object must outlive it. IsMember rejects other
    // shells before Run() is called, which is why Run() does not look at the value.
    app.add_option("SHELL", shell_, "The shell: bash")->required()->check(CLI::IsMember({"bash"}));
  }

  // Builds the script only now, because the constructor runs while AddCommands is still adding
  // subcommands and footers.
  int Run() override {
    // The application is the parent of this subcommand.
    Print(BashCompletion(*app_.get_parent()));
    return 0;
  }

 private:
  CLI::App& app_;
  std::string shell_;
};

}  // namespace

std::unique_ptr<Command> MakeCompletionCommand(CLI::App& app) {
  return std::make_unique<CompletionCommand>(app);
}

}  // namespace vorelin_cli
