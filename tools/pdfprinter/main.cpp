// OrvPdfPrinter PDF-PATH PRINTER-NAME [DELETE-FLAG]: prints the PDF on the printer, every page scaled to
// fit, as one job named by the path; then deletes the file unless the flag is 0. Shows nothing and
// always exits with 0; why a file was not printed (or a page was left blank) is one warning line each
// on standard error.
#include "PdfPrinter.h"
#include "PrintArguments.h"
#include "platform/ProcessGuards.h"

#include <cstdio>
#include <vector>

namespace {

// Whatever the file holds, the tool never takes more than this: the last guard against a document
// built to exhaust the machine. Reading and placing pages is bounded well below it.
constexpr std::size_t kMemoryLimit = 768u << 20;

} // namespace

int main(int argc, char** argv)
{
    platform::LimitDataMemory(kMemoryLimit);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<PrintArguments> job = ParsePrintArguments(arguments);
    if (!job) {
        std::fprintf(stderr, "OrvPdfPrinter: nothing printed: the arguments are not PDF-PATH PRINTER-NAME [DELETE-FLAG]\n");
        return 0;
    }
    PrintPdf(job->printer, job->path, job->deleteFlag, [&job](const std::string& what) {
        std::fprintf(stderr, "OrvPdfPrinter: %s: %s\n", job->path.c_str(), what.c_str());
    });
    return 0;
}
