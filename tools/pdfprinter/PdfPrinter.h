#pragma once

#include <functional>
#include <string>

// Prints every page of one PDF file on one printer as one job named by the path, each page as vectors
// scaled to fit the printable area of the printer's default paper; then deletes the file when
// `deleteFlag` is non-zero. False when nothing was printed (document unreadable or locked by a password,
// printer unknown, job refused by the print system): the file then stays. `warn` is told why nothing
// was printed, and of pages that print blank because their contents were too large to check.
bool PrintPdf(const std::string& printer, const std::string& path, int deleteFlag,
              const std::function<void(const std::string&)>& warn = {});
