// tessarine: a command-line automation client of the component. It creates the objects by
// ProgID through the platform's object system and calls every method by name.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/console.h"

namespace {

using tessarine::tool::Arguments;

struct Command {
  const char* name;
  const char* usage;        // the arguments, as the help shows them
  const char* description;  // what it does, one line or more, each indented as in the help
  std::vector<std::string> options;
  int (*run)(const Arguments&);
};

int Register(const Arguments& arguments) { return tessarine::tool::RegisterModule(arguments, true); }
int Unregister(const Arguments& arguments) { return tessarine::tool::RegisterModule(arguments, false); }

const Command kCommands[] = {
    {"list", "list [--raw]",
     "list the printers, the default one marked with '*';\n"
     "--raw writes the printer list exactly as the component gives it",
     {"--raw"}, tessarine::tool::ListPrinters},
    {"print", "print PRINTER [FILE]",
     "send the bytes of FILE (default: standard input) to PRINTER\n"
     "as one raw job, by way of hexadecimal text",
     {}, tessarine::tool::PrintHex},
    {"print-text", "print-text PRINTER [FILE]",
     "send the text of FILE (UTF-8) as a TextStream string: each\n"
     "character becomes its Windows-1252 byte (0 where it has none)",
     {}, tessarine::tool::PrintText},
    {"hex", "hex [FILE]",
     "write the hexadecimal text of FILE's text (UTF-8), each\n"
     "character as its Windows-1252 byte (00 where it has none)",
     {}, tessarine::tool::ConvertToHex},
    {"logon", "logon USER [DOMAIN] [--password-stdin]",
     "check that USER can log on; the password is asked for without\n"
     "echo, or read as the first line of standard input",
     {"--password-stdin"}, tessarine::tool::CheckLogon},
    {"register", "register MODULE", "register the module at path MODULE, as regsvr32 does", {}, Register},
    {"unregister", "unregister MODULE", "remove the registration of the module at path MODULE", {}, Unregister},
};

constexpr char kExitCodes[] =
    "Exit codes: 0 done, 1 the work failed (for list: no printers), 2 wrong usage,\n"
    "3 the component cannot be loaded.\n";

// The description's lines, each indented by `indent` spaces.
std::string Indented(const char* description, std::size_t indent) {
  std::string out(indent, ' ');
  for (const char* c = description; *c != 0; ++c) {
    out += *c;
    if (*c == '\n') out.append(indent, ' ');
  }
  return out + "\n";
}

void ShowHelp() {
  std::string text = "Usage: tessarine COMMAND [ARGUMENTS]\n\nCommands:\n";
  constexpr std::size_t kColumn = 32;
  for (const Command& c : kCommands) {
    std::string line = std::string("  ") + c.usage;
    if (line.size() + 2 > kColumn) {
      text += line + "\n" + Indented(c.description, kColumn);
    } else {
      line.resize(kColumn, ' ');
      const std::string rest = Indented(c.description, kColumn);
      text += line + rest.substr(kColumn);
    }
  }
  text += "  --help                        this text (COMMAND --help: that command's usage)\n\n";
  text += "A FILE named '-' is standard input; a file whose name begins with '-' can be given as ./NAME.\n";
  text += kExitCodes;
  tessarine::platform::WriteText(stdout, text);
}

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

// What `tessarine COMMAND --help` shows.
void ShowCommandHelp(const Command& command) {
  tessarine::platform::WriteText(stdout, "Usage: tessarine " + std::string(command.usage) + "\n" +
                                             Indented(command.description, 2) + kExitCodes);
}

// The command's work, unless one of its arguments asks for its help or is an option it does
// not have.
int RunCommand(const Command& command, const Arguments& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsHelp(argument)) {
      ShowCommandHelp(command);
      return tessarine::tool::OutputWritten();
    }
    const bool known =
        std::find(command.options.begin(), command.options.end(), argument) != command.options.end();
    if (argument.size() > 1 && argument[0] == '-' && !known)
      return tessarine::tool::Usage("unknown option " + argument);
  }
  try {
    return command.run(arguments);
  } catch (const std::bad_alloc&) {
    std::fputs("tessarine: not enough memory\n", stderr);
    return tessarine::tool::kWorkFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessarine;
  platform::UseBinaryStandardStreams();
  const tool::Arguments arguments = platform::CommandLineArguments(argc, argv);
  if (arguments.empty()) return tool::Usage("no command given");
  const std::string& name = arguments[0];
  if (IsHelp(name) || name == "help") {
    ShowHelp();
    return tool::OutputWritten();
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return tool::Usage("unknown command " + name);
  return RunCommand(*command, arguments);
}
