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

bool PrintPdf(const std::string& printerName, const std::string& path, int deleteFlag,
              const std::function<void(const std::string&)>& warn)
{
    auto refuse = [&warn](const std::string& why) {
        if (warn) warn("nothing printed: " + why);
        return false;
    };
    FittedPdf document;
    document.SetWarning(warn);
    if (!document.Open(path)) return refuse(document.WhyNot());
    std::unique_ptr<platform::PrintQueue> queue = platform::PrintQueue::Open(printerName);
    if (!queue) return refuse("there is no printer named " + printerName);
    platform::PaperGeometry paper = queue->DefaultPaper();
    if (paper.width <= 0 || paper.height <= 0) paper = A4();
    std::optional<int> pages = document.Build(paper);
    if (!pages) return refuse(document.WhyNot());
    // A document without a page to print makes no job: there is nothing for the printer to do.
    if (*pages > 0) {
        // The job's name is the path as given, made valid text for the print system.
        std::unique_ptr<platform::PrintJob> job = queue->StartPdfJob(TextCodec::AnsiToUtf8(path));
        if (!job) return refuse("the print system did not take the job");
        if (!document.Write([&job](const char* data, std::size_t size) { return job->Write(data, size); }))
            return refuse("the document could not be written to the print system");
        if (!job->Finish()) return refuse("the print system did not finish the job");
    }
    if (deleteFlag != 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return true;
}
