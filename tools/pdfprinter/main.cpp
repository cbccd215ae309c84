// OrvPdfPrinter PDF-PATH PRINTER-NAME [DELETE-FLAG]: prints the PDF on the printer, every page scaled to
// fit, as one job named by the path; then deletes the file unless the flag is 0. Shows nothing, prints
// nothing on its outputs and always exits with 0.
#include "PdfPrinter.h"
#include "PrintArguments.h"

#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::optional<PrintArguments> job = ParsePrintArguments(arguments);
    if (!job) return 0;
    PrintPdf(job->printer, job->path, job->deleteFlag);
    return 0;
}
