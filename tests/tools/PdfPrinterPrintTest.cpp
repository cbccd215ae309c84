#include "fixtures/CupsDaemon.h"
#include "fixtures/DesktopEnvironment.h"
#include "fixtures/PrintedOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The dark area of one page of the printer's output, in points from the paper's top left.
struct DarkArea
{
    int pageWidth = 0, pageHeight = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom: one past the last dark pixel
};

// Rasterises the printer's output at 72 dpi (one pixel a point) and finds each page's dark rectangle.
std::vector<DarkArea> DarkAreas(const std::string& pdf, const fs::path& scratch)
{
    std::string prefix = (scratch / "page").string();
    std::string command = "pdftoppm -r 72 -gray '" + pdf + "' '" + prefix + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<DarkArea> areas;
    for (int page = 1;; ++page) {
        std::ifstream in(prefix + "-" + std::to_string(page) + ".pgm", std::ios::binary);
        if (!in) break;
        std::string magic;
        int width = 0, height = 0, maxValue = 0;
        in >> magic >> width >> height >> maxValue;
        in.get();
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        DarkArea area{width, height, width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y) * width + x] < 128) {
                    area.left = std::min(area.left, x);
                    area.top = std::min(area.top, y);
                    area.right = std::max(area.right, x + 1);
                    area.bottom = std::max(area.bottom, y + 1);
                }
        areas.push_back(area);
    }
    return areas;
}

int PageCount(const std::string& pdf)
{
    std::string command = "pdfinfo '" + pdf + "' 2>/dev/null | sed -n 's/^Pages: *//p'";
    FILE* pipe = popen(command.c_str(), "r");
    int pages = -1;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%d", &pages) != 1) pages = -1;
        pclose(pipe);
    }
    return pages;
}

// The print tool against a private CUPS daemon whose queue writes PDF into a file.
class PdfPrinterPrintTest : public testing::Test
{
protected:
    // The tested queue, and a default queue beside it: the fallback a print to an unknown printer must
    // never take.
    static void SetUpTestSuite()
    {
        s_cups = new CupsDaemon("orvanta-test");
        s_defaultQueue = s_cups->ready() && s_cups->AddQueue(kDefaultQueue, true) &&
                         s_cups->AddQueue(kRejectingQueue, false) && s_cups->RejectJobs(kRejectingQueue);
    }
    static void TearDownTestSuite() { delete s_cups; }

    void SetUp() override
    {
        ASSERT_TRUE(s_cups->ready()) << s_cups->ErrorLog();
        ASSERT_TRUE(s_defaultQueue) << "the default and the refusing queue could not be made\n"
                                    << s_cups->ErrorLog();
        s_cups->SetEnvironment();
        m_scratch = fs::temp_directory_path() / ("orv-print-" + std::to_string(getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "my docs");
    }
    void TearDown() override { fs::remove_all(m_scratch); }

    std::string MakePdf(const std::string& name, const std::string& pages)
    {
        std::string path = (m_scratch / "my docs" / name).string();
        std::string command = "python3 " ORVANTA_FIXTURES_DIR "/make_test_pdf.py '" + path + "' " + pages;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    // Runs the tool, which has ended when this returns; what it said on its outputs.
    std::string Said(const std::vector<std::string>& arguments)
    {
        std::string output = (m_scratch / "tool-output.txt").string();
        std::string command = "'" ORVANTA_PDFPRINTER_PROGRAM "'";
        for (const std::string& argument : arguments)
            command += " '" + argument + "'";
        command += " >'" + output + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs the tool for a job that prints as it is: it says nothing.
    void Print(const std::vector<std::string>& arguments)
    {
        EXPECT_EQ(Said(arguments), "") << "the tool printed something on its outputs";
    }

    static size_t JobCount() { return s_cups->Jobs().size(); }

    // The default queue's jobs; a daemon that does not answer fails the test.
    static size_t DefaultQueueJobs()
    {
        auto jobs = s_cups->JobsOf(kDefaultQueue);
        EXPECT_TRUE(jobs.has_value());
        return jobs ? jobs->size() : 0;
    }

    static constexpr const char* kDefaultQueue = "orvanta-default";
    // A queue that refuses jobs: what the print system refuses is not printed, so the file stays.
    static constexpr const char* kRejectingQueue = "orvanta-rejecting";
    static CupsDaemon* s_cups;
    static bool s_defaultQueue;
    fs::path m_scratch;
};

CupsDaemon* PdfPrinterPrintTest::s_cups = nullptr;
bool PdfPrinterPrintTest::s_defaultQueue = false;

// A landscape page then a portrait one, as printed: each fills the paper along one side, keeps its
// aspect and is centred along the other.
void ExpectLandscapeAndPortraitFitted(const std::string& output, const fs::path& scratch)
{
    ASSERT_EQ(PageCount(output), 2);
    auto areas = DarkAreas(output, scratch);
    ASSERT_EQ(areas.size(), 2u);
    // The landscape page spans the printable width and sits in the middle vertically.
    const DarkArea& landscape = areas[0];
    int width = landscape.right - landscape.left, height = landscape.bottom - landscape.top;
    EXPECT_NEAR(double(height) / width, 595.0 / 842.0, 0.02);
    EXPECT_NEAR(landscape.top + height / 2.0, landscape.pageHeight / 2.0, 3);
    EXPECT_GT(width, landscape.pageWidth * 0.9);
    // The portrait page keeps its aspect and is centred along the axis with room to spare.
    const DarkArea& portrait = areas[1];
    width = portrait.right - portrait.left, height = portrait.bottom - portrait.top;
    EXPECT_NEAR(double(width) / height, 595.0 / 842.0, 0.02);
    EXPECT_NEAR(portrait.left + width / 2.0, portrait.pageWidth / 2.0, 3);
    EXPECT_GT(height, portrait.pageHeight * 0.9);
}

TEST_F(PdfPrinterPrintTest, PrintsEveryPageFittedAsOneJobNamedByThePathAndDeletesTheFile)
{
    std::string pdf = MakePdf("landscape and portrait.pdf", "LP");
    size_t before = JobCount();
    Print({pdf, s_cups->queueName()});
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(static_cast<int>(before) + 1));
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(s_cups->CompletedJobTitles().back(), pdf);
    ExpectLandscapeAndPortraitFitted(s_cups->outputPath(), m_scratch);
}

TEST_F(PdfPrinterPrintTest, AQueueOfAnotherResolutionGetsTheSameFit)
{
    CupsDaemon coarse("orvanta-coarse", 300);
    ASSERT_TRUE(coarse.ready()) << coarse.ErrorLog();
    coarse.SetEnvironment();
    std::string pdf = MakePdf("coarse.pdf", "LP");
    Print({pdf, coarse.queueName()});
    ASSERT_TRUE(coarse.WaitForCompletedJobs(1)) << coarse.ErrorLog();
    ExpectLandscapeAndPortraitFitted(coarse.outputPath(), m_scratch);
}

struct FlagCase
{
    const char* flag;
    bool kept;
};

class PdfPrinterFlagTest : public PdfPrinterPrintTest, public testing::WithParamInterface<FlagCase>
{
};

TEST_P(PdfPrinterFlagTest, PrintsAndKeepsOrDeletesTheFile)
{
    std::string pdf = MakePdf("flagged.pdf", "P");
    size_t before = JobCount();
    Print({pdf, s_cups->queueName(), GetParam().flag});
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(static_cast<int>(before) + 1)) << s_cups->ErrorLog();
    EXPECT_EQ(fs::exists(pdf), GetParam().kept);
    EXPECT_EQ(PageCount(s_cups->outputPath()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfPrinterFlagTest,
                         testing::Values(FlagCase{"0", true}, FlagCase{"2", false}));

struct RefusalCase
{
    const char* name;
    const char* pages; // "broken": no PDF; "password": needs a password to open
    const char* printer;
    std::vector<std::string> extra;
    const char* why; // what the one warning line says; null: nothing was to be printed, nothing is said
    bool kept = true; // what the delete rule leaves of the file
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class PdfPrinterRefusalTest : public PdfPrinterPrintTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(PdfPrinterRefusalTest, PrintsNothingAndTheFileStaysOrGoesByTheRule)
{
    const RefusalCase& c = GetParam();
    const std::string pages = c.pages;
    std::string pdf = (m_scratch / "my docs" / "refused.pdf").string();
    if (pages == "broken") {
        std::ofstream(pdf) << "%PDF-1.4\nthis is not a document\n";
    } else if (pages == "password") {
        std::string open = MakePdf("open.pdf", "P");
        ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- '" + open + "' '" + pdf + "'").c_str()), 0);
    } else {
        MakePdf("refused.pdf", c.pages);
    }
    ASSERT_TRUE(fs::exists(pdf));
    size_t before = JobCount();
    std::vector<std::string> arguments{pdf, c.printer == nullptr ? s_cups->queueName() : c.printer};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    // The tool has ended when Said returns: a job it made would be in a queue by now. One line says why
    // nothing was printed, unless there was nothing to print.
    std::string said = Said(arguments);
    if (c.why == nullptr) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_TRUE(said.starts_with("OrvPdfPrinter: ")) << said;
        EXPECT_NE(said.find("nothing printed: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(JobCount(), before);
    EXPECT_EQ(DefaultQueueJobs(), 0u) << "the job went to the default printer";
    EXPECT_FALSE(fs::exists(s_cups->QueueOutputPath(kDefaultQueue)));
    EXPECT_EQ(fs::exists(pdf), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, PdfPrinterRefusalTest,
                         testing::Values(RefusalCase{"unknown printer", "P", "no-such-printer", {}, "there is no printer named no-such-printer"},
                                         RefusalCase{"printer name differs in case", "P", "ORVANTA-TEST", {}, "no printer named ORVANTA-TEST"},
                                         RefusalCase{"empty printer name", "P", "", {}, "there is no printer named"},
                                         RefusalCase{"queue refusing jobs", "P", "orvanta-rejecting", {}, "did not take the job"},
                                         RefusalCase{"broken PDF", "broken", nullptr, {}, "no PDF that can be read"},
                                         RefusalCase{"PDF that needs a password", "password", nullptr, {}, "without a password"},
                                         RefusalCase{"flag without digits", "P", nullptr, {"abc"}, "the arguments"},
                                         RefusalCase{"flag beyond 32 bits", "P", nullptr, {"99999999999"}, "the arguments"},
                                         RefusalCase{"200,000 pages", "many:200000", nullptr, {}, "more than 20000 pages"},
                                         // Read whole, the object stream would take gigabytes: the tool's memory
                                         // limit stops the reading, and its one page is never loaded.
                                         RefusalCase{"a page in an object stream that inflates to 2 GiB", "objstm:2048",
                                                     nullptr, {}, "none of the document's pages can be loaded"},
                                         RefusalCase{"pages none of which can be loaded", "notdict 'page:media=0 0 0 0'",
                                                     nullptr, {}, "none of the document's pages can be loaded"},
                                         // nothing to print: no job, and the file goes as printed files do
                                         RefusalCase{"no page at all", "-", nullptr, {}, nullptr, false},
                                         RefusalCase{"no page at all, flag 0", "-", nullptr, {"0"}, nullptr, true}));

// Documents built to exhaust the machine: whatever their contents would inflate to, the tool reads no
// more of them than it needs, prints what it can place safely, and says which page it left blank.
struct HostileCase
{
    const char* name;
    const char* pages; // make_test_pdf.py's description
    int printedPages;
    const char* said; // null: nothing
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class PdfPrinterHostileTest : public PdfPrinterPrintTest, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(PdfPrinterHostileTest, PrintsWhatItCanPlaceWithoutReadingItAll)
{
    const HostileCase& c = GetParam();
    std::string pdf = MakePdf("hostile.pdf", c.pages);
    size_t before = JobCount();
    std::string said = Said({pdf, s_cups->queueName(), "0"});
    if (c.said == nullptr)
        EXPECT_EQ(said, "");
    else
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(static_cast<int>(before) + 1)) << s_cups->ErrorLog();
    EXPECT_EQ(PageCount(s_cups->outputPath()), c.printedPages);
    // Pages that share their contents share them in the job too: it is no larger than the file.
    EXPECT_LT(s_cups->Jobs().back().kOctets, static_cast<int>(fs::file_size(pdf) / 1024) * 2 + 64);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PdfPrinterHostileTest,
    testing::Values(HostileCase{"a page whose contents inflate to 1 GiB", "page:bomb=1024", 1, nullptr},
                    HostileCase{"50 pages sharing 256 MiB of contents that start with Q", "shared:50:256", 50, nullptr},
                    HostileCase{"a page of two streams too large to check", "P 'page:bomb=100;split' L", 3,
                                "page 2 is left blank: its contents are too large to be checked"}));

// The printed pages of one document on the test queue, as Ghostscript sees their ink.
class PdfPrinterOutputTest : public PdfPrinterPrintTest
{
protected:
    // Prints the document (kept) and waits for its job; the pages as they reached the printer.
    std::vector<InkBox> PrintAndReadInk(const std::string& pdf)
    {
        size_t before = JobCount();
        Print({pdf, s_cups->queueName(), "0"});
        EXPECT_TRUE(s_cups->WaitForCompletedJobs(static_cast<int>(before) + 1)) << s_cups->ErrorLog();
        return InkBoxes(s_cups->outputPath());
    }
    static InkBox Printable()
    {
        std::optional<DescribedPaper> paper = DefaultPaperOf(s_cups->QueuePpd(s_cups->queueName()));
        EXPECT_TRUE(paper.has_value());
        return paper ? paper->printable : InkBox{};
    }
};

void ExpectNear(const InkBox& actual, const InkBox& expected, double tolerance = 1.0)
{
    EXPECT_NEAR(actual.llx, expected.llx, tolerance) << actual << " expected " << expected;
    EXPECT_NEAR(actual.lly, expected.lly, tolerance) << actual << " expected " << expected;
    EXPECT_NEAR(actual.urx, expected.urx, tolerance) << actual << " expected " << expected;
    EXPECT_NEAR(actual.ury, expected.ury, tolerance) << actual << " expected " << expected;
}

struct PlacementCase
{
    const char* name;
    const char* page;     // make_test_pdf.py's page description
    double width, height; // the page as it shows: crop box, turned by /Rotate
    InkBox inked;         // its black part, as fractions of that from the bottom left
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class PdfPrinterPlacementTest : public PdfPrinterOutputTest, public testing::WithParamInterface<PlacementCase>
{
};

TEST_P(PdfPrinterPlacementTest, ThePageFillsThePrintableAreaAlongOneSideAndIsCentredAlongTheOther)
{
    const PlacementCase& c = GetParam();
    auto pages = PrintAndReadInk(MakePdf("placed.pdf", std::string("'page:") + c.page + "'"));
    ASSERT_EQ(pages.size(), 1u);
    ExpectNear(pages[0], FittedInk(c.width, c.height, Printable(), c.inked));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PdfPrinterPlacementTest,
    testing::Values(
        PlacementCase{"landscape A4 on portrait A4", "media=0 0 842 595", 842, 595, {0, 0, 1, 1}},
        PlacementCase{"portrait of another aspect", "media=0 0 300 900", 300, 900, {0, 0, 1, 1}},
        // the top half of a portrait page turned a quarter clockwise is the right half of a landscape one
        PlacementCase{
            "rotate 90", "media=0 0 595 842;rotate=90;fill=0 421 595 842", 842, 595, {0.5, 0, 1, 1}},
        PlacementCase{
            "rotate 270", "media=0 0 595 842;rotate=270;fill=0 421 595 842", 842, 595, {0, 0, 0.5, 1}},
        PlacementCase{
            "rotate 180", "media=0 0 595 842;rotate=180;fill=0 421 595 842", 595, 842, {0, 0, 1, 0.5}},
        // only the crop box shows, scaled as the page
        PlacementCase{"crop box inside the media box",
                      "media=0 0 595 842;crop=100 100 300 400",
                      200,
                      300,
                      {0, 0, 1, 1}},
        PlacementCase{"crop box reaching past the media box",
                      "media=0 0 400 400;crop=200 -100 600 300",
                      200,
                      300,
                      {0, 0, 1, 1}},
        PlacementCase{"media box away from the origin", "media=1000 2000 1842 2595", 842, 595, {0, 0, 1, 1}},
        PlacementCase{"huge page", "media=0 0 14400 7200", 14400, 7200, {0, 0, 1, 1}},
        PlacementCase{"tiny page", "media=0 0 3 2", 3, 2, {0, 0, 1, 1}},
        // contents that restore states they never saved cannot undo the placement
        PlacementCase{"contents restoring more than they save",
                      "media=0 0 842 595;crop=0 0 421 595;extraQ",
                      421,
                      595,
                      {0, 0, 1, 1}},
        PlacementCase{"contents in several streams",
                      "media=0 0 595 842;rotate=90;fill=0 421 595 842;text=Two;split",
                      842,
                      595,
                      {0.5, 0, 1, 1}}));

TEST_F(PdfPrinterOutputTest, TextStaysTextAndAnnotationsAndHiddenLayersDoNotPrint)
{
    // Ink only in the middle square; the annotation and the hidden layer lie elsewhere on the page.
    std::string pdf =
        MakePdf("layers.pdf", "'page:media=0 0 600 600;fill=200 200 400 400;text=Orvanta prints text;"
                              "annot=20 20 120 120;hidden=480 480 580 580'");
    auto pages = PrintAndReadInk(pdf);
    ASSERT_EQ(pages.size(), 1u);
    // The text (at 72 700 of the page, above the square) is the only other mark.
    InkBox square = FittedInk(600, 600, Printable(), {200 / 600.0, 200 / 600.0, 400 / 600.0, 400 / 600.0});
    InkBox whole = FittedInk(600, 600, Printable());
    EXPECT_NEAR(pages[0].lly, square.lly, 1.0) << "the annotation in the bottom left was drawn: " << pages[0];
    EXPECT_NEAR(pages[0].urx, square.urx, 1.0) << "the hidden layer in the top right was drawn: " << pages[0];
    EXPECT_LT(pages[0].ury, whole.ury - 0.1 * (whole.ury - whole.lly)) << pages[0];
    std::optional<std::string> text = OutputOf("pdftotext '" + s_cups->outputPath() + "' -");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("Orvanta prints text"), std::string::npos) << *text;
}

TEST_F(PdfPrinterOutputTest, PagesThatCannotBeLoadedAreLeftOutAndUndecodableContentPrintsBlank)
{
    std::string pdf = MakePdf("damaged.pdf", "P notdict 'page:media=0 0 0 0' 'page:badstream' L");
    auto pages = PrintAndReadInk(pdf);
    ASSERT_EQ(pages.size(), 3u) << "the entry that is no page and the page without area print no page";
    ExpectNear(pages[0], FittedInk(595, 842, Printable()));
    EXPECT_TRUE(pages[1].empty()) << pages[1];
    ExpectNear(pages[2], FittedInk(842, 595, Printable()));
}

TEST_F(PdfPrinterOutputTest, AnOwnerPasswordDoesNotStopPrinting)
{
    std::string open = MakePdf("open.pdf", "P");
    std::string pdf = (m_scratch / "my docs" / "no printing.pdf").string();
    ASSERT_EQ(
        std::system(("qpdf --encrypt '' owner 256 --print=none -- '" + open + "' '" + pdf + "'").c_str()), 0);
    auto pages = PrintAndReadInk(pdf);
    ASSERT_EQ(pages.size(), 1u);
    ExpectNear(pages[0], FittedInk(595, 842, Printable()));
}

TEST_F(PdfPrinterPrintTest, APathThatIsNoValidTextNamesTheJobWithReplacementCharacters)
{
    std::string pdf = (m_scratch / "my docs" / "r\xE9sum\xE9.pdf").string();
    fs::copy_file(MakePdf("source.pdf", "P"), pdf);
    size_t before = JobCount();
    Print({pdf, s_cups->queueName()});
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(static_cast<int>(before) + 1)) << s_cups->ErrorLog();
    EXPECT_EQ(s_cups->CompletedJobTitles().back(), (m_scratch / "my docs" / "r\uFFFDsum\uFFFD.pdf").string());
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(PdfPrinterPrintTest, AQueueWhosePaperIsLetterPrintsLetterPages)
{
    ASSERT_TRUE(s_cups->AddQueue("orvanta-letter", false, "letter")) << s_cups->ErrorLog();
    std::optional<DescribedPaper> paper = DefaultPaperOf(s_cups->QueuePpd("orvanta-letter"));
    ASSERT_TRUE(paper.has_value());
    ASSERT_EQ(paper->width, 612);
    std::string pdf = MakePdf("letter.pdf", "LP");
    Print({pdf, "orvanta-letter"});
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(1, 60, "orvanta-letter")) << s_cups->ErrorLog();
    std::string output = s_cups->QueueOutputPath("orvanta-letter");
    auto sizes = PageSizes(output);
    ASSERT_EQ(sizes.size(), 2u);
    for (auto [width, height] : sizes) {
        EXPECT_NEAR(width, 612, 0.5);
        EXPECT_NEAR(height, 792, 0.5);
    }
    auto pages = InkBoxes(output);
    ASSERT_EQ(pages.size(), 2u);
    ExpectNear(pages[0], FittedInk(842, 595, paper->printable));
    ExpectNear(pages[1], FittedInk(595, 842, paper->printable));
}

// Queues whose drivers turn the job into PostScript or PWG raster keep the page where the tool put it.
class PdfPrinterDriverTest : public PdfPrinterPrintTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(PdfPrinterDriverTest, KeepsThePlacement)
{
    const std::string driver = GetParam();
    const std::string queue =
        driver.find("pwg") != std::string::npos ? "orvanta-raster" : "orvanta-postscript";
    ASSERT_TRUE(s_cups->AddQueue(queue, false, driver)) << s_cups->ErrorLog();
    std::optional<DescribedPaper> paper = DefaultPaperOf(s_cups->QueuePpd(queue));
    ASSERT_TRUE(paper.has_value()) << s_cups->QueuePpd(queue);
    std::string pdf = MakePdf("driven.pdf", "L 'page:media=0 0 300 900'");
    Print({pdf, queue});
    ASSERT_TRUE(s_cups->WaitForCompletedJobs(1, 120, queue)) << s_cups->ErrorLog();
    std::string output = s_cups->QueueOutputPath(queue);
    auto pages = queue == "orvanta-raster" ? RasterInkBoxes(output) : InkBoxes(output);
    ASSERT_EQ(pages.size(), 2u);
    // A raster is as exact as its pixels.
    ExpectNear(pages[0], FittedInk(842, 595, paper->printable), 1.5);
    ExpectNear(pages[1], FittedInk(300, 900, paper->printable), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PdfPrinterDriverTest,
                         testing::Values("drv:///sample.drv/generic.ppd",
                                         "drv:///cupsfilters.drv/pwgrast.ppd"));

} // namespace
