// tessarine: a command-line automation client of the component. It creates the objects by
// ProgID through the platform's object system and calls every method by name.
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/console.h"

namespace {

constexpr char kHelp[] =
    "Usage: tessarine COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  list [--raw]                  list the printers, the default one marked with '*';\n"
    "                                --raw writes the printer list exactly as the component gives it\n"
    "  print PRINTER [FILE]          send the bytes of FILE (default: standard input) to PRINTER\n"
    "                                as one raw job, by way of hexadecimal text\n"
    "  print-text PRINTER [FILE]     send the text of FILE (UTF-8) as a TextStream string: each\n"
    "                                character becomes its Windows-1252 byte\n"
    "  hex [FILE]                    write the hexadecimal text of FILE's text (UTF-8), each\n"
    "                                character as its Windows-1252 byte\n"
    "  logon USER [DOMAIN] [--password-stdin]\n"
    "                                check that USER can log on; the password is asked for without\n"
    "                                echo, or read as the first line of standard input\n"
    "  register MODULE               register the module at path MODULE, as regsvr32 does\n"
    "  unregister MODULE             unregister it\n"
    "  --help                        this text\n"
    "\n"
    "Exit codes: 0 done, 1 the work failed, 2 wrong usage, 3 the component cannot be loaded.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tessarine;
  platform::UseBinaryStandardStreams();
  const tool::Arguments arguments = platform::CommandLineArguments(argc, argv);
  if (arguments.empty()) return tool::Usage("no command given");
  const std::string& command = arguments[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return tool::kDone;
  }
  if (command == "list") return tool::ListPrinters(arguments);
  if (command == "print") return tool::PrintHex(arguments);
  if (command == "print-text") return tool::PrintText(arguments);
  if (command == "hex") return tool::ConvertToHex(arguments);
  if (command == "logon") return tool::CheckLogon(arguments);
  if (command == "register") return tool::RegisterModule(arguments, true);
  if (command == "unregister") return tool::RegisterModule(arguments, false);
  return tool::Usage("unknown command " + command);
}
