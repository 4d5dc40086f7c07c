// The client's commands. Each returns the program's exit code.
#pragma once

#include <string>
#include <vector>

namespace tessarine::tool {

enum ExitCode : int { kDone = 0, kWorkFailed = 1, kUsage = 2, kUnavailable = 3 };

using Arguments = std::vector<std::string>;

int ListPrinters(const Arguments& arguments);
int PrintHex(const Arguments& arguments);
int PrintText(const Arguments& arguments);
int ConvertToHex(const Arguments& arguments);
int CheckLogon(const Arguments& arguments);
int RegisterModule(const Arguments& arguments, bool registering);

// For output that is the command's work (a list, a text, the help): kDone only when all of it
// was written, else kWorkFailed after saying so (into a full disk or a closed pipe it was not).
int OutputWritten();

// Reports a usage error and returns kUsage.
int Usage(const std::string& problem);

}  // namespace tessarine::tool
