#include "platform/PrintQueue.h"

#include <cups/cups.h>

#include <cstring>
#include <vector>

namespace platform {
namespace {

// Hundredths of a millimetre, as IPP gives paper sizes and margins, in points.
double Points(int hundredthsOfMm)
{
    return hundredthsOfMm * 72.0 / 2540.0;
}

int IntegerOf(ipp_t* collection, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute != nullptr ? ippGetInteger(attribute, 0) : 0;
}

// The job's own connection to the scheduler: a document cut off half-way leaves it unusable, so it is
// closed then, and the job is cancelled over another one.
http_t* ConnectToScheduler()
{
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
}

class CupsPrintJob : public PrintJob
{
public:
    CupsPrintJob(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, int id)
        : m_http(http), m_dest(dest), m_info(info), m_id(id)
    {
    }
    ~CupsPrintJob() override
    {
        if (!m_finished) {
            httpClose(m_http);
            m_http = nullptr;
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, m_dest, m_id);
        }
        if (m_http != nullptr) httpClose(m_http);
    }

    bool Write(const char* data, std::size_t size) override
    {
        return !m_finished && cupsWriteRequestData(m_http, data, size) == HTTP_STATUS_CONTINUE;
    }

    bool Finish() override
    {
        if (m_finished) return false;
        ipp_status_t status = cupsFinishDestDocument(m_http, m_dest, m_info);
        m_finished = true;
        return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }

private:
    http_t* m_http;
    cups_dest_t* m_dest;
    cups_dinfo_t* m_info;
    int m_id;
    bool m_finished = false;
};

class CupsPrintQueue : public PrintQueue
{
public:
    CupsPrintQueue(cups_dest_t* dest, cups_dinfo_t* info) : m_dest(dest), m_info(info) {}
    ~CupsPrintQueue() override
    {
        cupsFreeDestInfo(m_info);
        cupsFreeDests(1, m_dest);
    }

    PaperGeometry DefaultPaper() const override
    {
        PaperGeometry paper = MediaColDefault();
        if (paper.width <= 0 || paper.height <= 0) paper = MediaDefault();
        paper.resolution = DefaultResolution();
        return paper;
    }

    std::unique_ptr<PrintJob> StartPdfJob(const std::string& title) override
    {
        http_t* http = ConnectToScheduler();
        if (http == nullptr) return nullptr;
        cups_option_t* options = nullptr;
        int count = JobOptions(&options);
        int id = 0;
        ipp_status_t created = cupsCreateDestJob(http, m_dest, m_info, &id, title.c_str(), count, options);
        cupsFreeOptions(count, options);
        if (created > IPP_STATUS_OK_EVENTS_COMPLETE || id <= 0) {
            httpClose(http);
            return nullptr;
        }
        // The job owns the connection from here: it cancels itself unless the document arrives whole.
        auto job = std::make_unique<CupsPrintJob>(http, m_dest, m_info, id);
        if (cupsStartDestDocument(http, m_dest, m_info, id, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE)
            return nullptr;
        return job;
    }

private:
    // The paper of the queue's "media-col-default": its size and its margins.
    PaperGeometry MediaColDefault() const
    {
        PaperGeometry paper;
        ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, m_dest, m_info, "media-col");
        if (attribute == nullptr || ippGetValueTag(attribute) != IPP_TAG_BEGIN_COLLECTION) return paper;
        ipp_t* media = ippGetCollection(attribute, 0);
        ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
        if (size == nullptr) return paper;
        paper.width = Points(IntegerOf(ippGetCollection(size, 0), "x-dimension"));
        paper.height = Points(IntegerOf(ippGetCollection(size, 0), "y-dimension"));
        paper.left = Points(IntegerOf(media, "media-left-margin"));
        paper.bottom = Points(IntegerOf(media, "media-bottom-margin"));
        paper.right = Points(IntegerOf(media, "media-right-margin"));
        paper.top = Points(IntegerOf(media, "media-top-margin"));
        return paper;
    }

    // For a queue that names no media collection: its default media by name.
    PaperGeometry MediaDefault() const
    {
        PaperGeometry paper;
        cups_size_t size{};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, m_dest, m_info, CUPS_MEDIA_FLAGS_DEFAULT, &size) == 0)
            return paper;
        paper.width = Points(size.width);
        paper.height = Points(size.length);
        paper.left = Points(size.left);
        paper.bottom = Points(size.bottom);
        paper.right = Points(size.right);
        paper.top = Points(size.top);
        return paper;
    }

    int DefaultResolution() const
    {
        ipp_attribute_t* attribute =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, m_dest, m_info, "printer-resolution");
        if (attribute == nullptr) return 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int y = 0;
        int x = ippGetResolution(attribute, 0, &y, &units);
        return units == IPP_RES_PER_INCH ? x : static_cast<int>(x * 2.54 + 0.5);
    }

    // The user's own defaults for this queue (lpoptions) that are job settings the queue supports;
    // the queue's defaults apply to everything else. The print system never scales the pages: they
    // arrive on the queue's paper already.
    int JobOptions(cups_option_t** options) const
    {
        int count = 0;
        for (int i = 0; i < m_dest->num_options; ++i) {
            const cups_option_t& option = m_dest->options[i];
            if (std::strcmp(option.name, "print-scaling") != 0 &&
                cupsFindDestSupported(CUPS_HTTP_DEFAULT, m_dest, m_info, option.name) != nullptr)
                count = cupsAddOption(option.name, option.value, count, options);
        }
        return cupsAddOption("print-scaling", "none", count, options);
    }

    cups_dest_t* m_dest;
    cups_dinfo_t* m_info;
};

} // namespace

std::unique_ptr<PrintQueue> PrintQueue::Open(const std::string& name)
{
    // An empty name would be answered with the default queue.
    if (name.empty()) return nullptr;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (dest == nullptr) return nullptr;
    // The print system finds queues whatever the letter case of the name; only this very name is it.
    if (dest->instance != nullptr || name != dest->name) {
        cupsFreeDests(1, dest);
        return nullptr;
    }
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info == nullptr) {
        cupsFreeDests(1, dest);
        return nullptr;
    }
    return std::make_unique<CupsPrintQueue>(dest, info);
}

} // namespace platform
