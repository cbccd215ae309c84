#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// A queue's default paper, in points (1/72 inch), and the resolution it prints at by default.
struct PaperGeometry
{
    double width = 0, height = 0;
    // What the printer cannot reach, from each edge.
    double left = 0, bottom = 0, right = 0, top = 0;
    int resolution = 0; // dots per inch; 0 when the queue does not say
};

// One PDF document on its way into a queue. Destroying it before Finish() cancels the job, so a
// half-sent document never prints.
class PrintJob
{
public:
    virtual ~PrintJob() = default;
    // False once the print system stopped taking data.
    virtual bool Write(const char* data, std::size_t size) = 0;
    // True when the queue took the whole document.
    virtual bool Finish() = 0;
};

// A print queue known to the print system by exactly this name: the same name in other letter case, an
// instance of a queue, and the empty name (which the print system reads as "the default") are not it.
class PrintQueue
{
public:
    static std::unique_ptr<PrintQueue> Open(const std::string& name);

    virtual ~PrintQueue() = default;
    virtual PaperGeometry DefaultPaper() const = 0;
    // Starts a job named `title` (UTF-8) of one PDF document, with the queue's own defaults and no
    // scaling by the print system. Nothing when the queue refuses it.
    virtual std::unique_ptr<PrintJob> StartPdfJob(const std::string& title) = 0;
};

} // namespace platform
