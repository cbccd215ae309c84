#pragma once

#include "common/RequestRecords.h"

#include <string>
#include <vector>

// The programs the main window starts for the portal: the share-disk script, the user's browser and the
// handler of a downloaded file. Each is started directly, hidden and without waiting, never through a
// shell; a failure is ignored. Every text that comes from the portal reaches its program as exactly one
// argument.
namespace ExternalPrograms {

// The address as it is opened: "about:blank" for nothing, "http://" put in front unless it starts with
// "http" in any letter case, and characters an address cannot hold as they are (blanks, quotes,
// control characters and the like) percent-encoded.
std::string NormalizeUrl(const std::string& url);

// The configured browser (its surrounding quotes removed) and the address, and nothing else; without a
// browser the user's default handler: xdg-open and the address.
std::vector<std::string> OpenUrlArguments(const std::string& url, const std::string& netApp);

// "xdg-open" "path": the file opens with its registered handler.
std::string StartDetachedCommandLine(const std::string& path);

// "host/trovent_con.sh" path user1 user2 passwd, each value one argument whatever it holds.
std::string ShareDiskCommandLine(const std::string& hostFolder, const DiskRequest& request);
// Starts that command line and lets it run on its own.
void RunShareDisk(const std::string& hostFolder, const DiskRequest& request);

// "host/public/OrvPdfPrinter" "path" "printer": the print tool, which deletes the file when printed.
std::string PrintCommandLine(const std::string& hostFolder, const std::string& path, const std::string& printer);

// Starts the command line and lets it run on its own.
void RunHidden(const std::string& commandLine);
// Starts the program with exactly these arguments and lets it run on its own.
void RunHidden(const std::vector<std::string>& arguments);

} // namespace ExternalPrograms
