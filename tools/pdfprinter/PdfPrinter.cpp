#include "PdfPrinter.h"

#include "FittedPdf.h"
#include "common/TextCodec.h"
#include "platform/PrintQueue.h"

#include <filesystem>

namespace {

// For a queue that names no paper at all.
platform::PaperGeometry A4()
{
    platform::PaperGeometry paper;
    paper.width = 595.28;
    paper.height = 841.89;
    return paper;
}

} // namespace

bool PrintPdf(const std::string& printerName, const std::string& path, int deleteFlag)
{
    FittedPdf document;
    if (!document.Open(path)) return false;
    std::unique_ptr<platform::PrintQueue> queue = platform::PrintQueue::Open(printerName);
    if (!queue) return false;
    platform::PaperGeometry paper = queue->DefaultPaper();
    if (paper.width <= 0 || paper.height <= 0) paper = A4();
    std::optional<int> pages = document.Build(paper);
    if (!pages) return false;
    // A document without a page to print makes no job: there is nothing for the printer to do.
    if (*pages > 0) {
        // The job's name is the path as given, made valid text for the print system.
        std::unique_ptr<platform::PrintJob> job = queue->StartPdfJob(TextCodec::AnsiToUtf8(path));
        if (!job) return false;
        if (!document.Write([&job](const char* data, std::size_t size) { return job->Write(data, size); }))
            return false;
        if (!job->Finish()) return false;
    }
    if (deleteFlag != 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return true;
}
