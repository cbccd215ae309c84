/*
 * Tests the print tool's helpers: fitting a page into the printer's imageable area, reading the
 * tool's command-line arguments, finding a page's visible box, deciding whether a page box can be
 * placed, and turning a page by its rotation. Each helper gets a table of cases that runs through
 * a value-parameterised GoogleTest suite. PrintTo gives every case a readable name. PlaceablePage
 * is the exception: it loops over a local array instead. No test shares state with another.
 */
#include "tools/pdfprinter/PageFit.h"
#include "tools/pdfprinter/PagePlacement.h"
#include "tools/pdfprinter/PrintArguments.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

// One fit: a page size in points, an imageable area in device pixels, and the rectangle FitPage
// must return, compared whole with EXPECT_EQ.
struct FitCase
{
    const char* name;
    float width, height, printableWidth, printableHeight;
    DeviceRect target;
};

// Lets GoogleTest print the case's name instead of its raw bytes when a case fails or is listed.
void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FitPageTest : public testing::TestWithParam<FitCase>
{
};

TEST_P(FitPageTest, FitsAndCentresAlongTheSpareAxis)
{
    const FitCase& c = GetParam();
    // The expected rectangles read as two offsets, then width and height. The scale is the smaller
    // of printable over page on each axis, and the spare length is halved. For the tall page,
    // 4760/300 ≈ 15.87 and 6736/900 ≈ 7.48, so the height limits. The width 300 × 7.48 ≈ 2245.3
    // truncates to 2245, and the offset (4760 − 2245)/2 = 1257.5 truncates to 1257.
    EXPECT_EQ(FitPage(c.width, c.height, c.printableWidth, c.printableHeight), c.target);
}

// A4 is 595 x 842 points; 4760 x 6736 pixels is A4's imageable area at 600 dpi without margins.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitPageTest,
    testing::Values(
        // landscape on portrait: full width, vertically centred
        FitCase{"landscape A4 on portrait A4", 842, 595, 4760, 6736, DeviceRect{0, 1686, 4760, 3363}},
        // portrait of another aspect: the height limits
        FitCase{"tall page", 300, 900, 4760, 6736, DeviceRect{1257, 0, 2245, 6736}},
        // portrait of another aspect: the width limits
        FitCase{"wide portrait page", 600, 700, 4760, 6736, DeviceRect{0, 591, 4760, 5553}},
        // equal scales take the height branch
        FitCase{"equal scales", 100, 200, 50, 100, DeviceRect{0, 0, 50, 100}},
        // truncation toward zero, in single precision
        FitCase{"truncation", 612, 792, 4800, 6400, DeviceRect{0, 94, 4800, 6211}}));

// `runs` says whether parsing must succeed; `deleteFlag` is checked only when it does.
struct ArgumentsCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool runs;
    int deleteFlag;
};

void PrintTo(const ArgumentsCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrintArgumentsTest : public testing::TestWithParam<ArgumentsCase>
{
};

TEST_P(PrintArgumentsTest, ReadsPathPrinterAndDeleteFlag)
{
    const ArgumentsCase& c = GetParam();
    auto parsed = ParsePrintArguments(c.arguments);
    ASSERT_EQ(parsed.has_value(), c.runs);
    if (parsed) {
        EXPECT_EQ(parsed->path, c.arguments[0]);
        // The path is always the first argument. With a single argument no printer is given, and
        // the parsed printer must be empty.
        EXPECT_EQ(parsed->printer, c.arguments.size() > 1 ? c.arguments[1] : "");
        // The cases show that the flag defaults to 1 when absent and is read from a leading blank,
        // a sign and digits, ignoring text after them, so " -7x" gives −7. A value with no digits,
        // or one outside 32 bits, makes the whole parse fail.
        EXPECT_EQ(parsed->deleteFlag, c.deleteFlag);
    }
}

// The flag is a number, not a yes/no: 2 stays 2, INT32_MIN is taken exactly at the limit, and
// arguments after the third are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintArgumentsTest,
    testing::Values(ArgumentsCase{"no file", {}, false, 0}, ArgumentsCase{"empty file", {"", "P"}, false, 0},
                    ArgumentsCase{"no flag deletes", {"/d/a.pdf", "Office Printer"}, true, 1},
                    ArgumentsCase{"no printer", {"/d/a.pdf"}, true, 1},
                    ArgumentsCase{"0 keeps", {"/d/a.pdf", "P", "0"}, true, 0},
                    ArgumentsCase{"2 deletes", {"/d/a.pdf", "P", "2"}, true, 2},
                    ArgumentsCase{"sign and trailing text", {"/d/a.pdf", "P", " -7x"}, true, -7},
                    ArgumentsCase{"no digits", {"/d/a.pdf", "P", "abc"}, false, 0},
                    ArgumentsCase{"beyond 32 bits", {"/d/a.pdf", "P", "99999999999"}, false, 0},
                    ArgumentsCase{"32-bit limit", {"/d/a.pdf", "P", "-2147483648"}, true, INT32_MIN},
                    ArgumentsCase{"further arguments ignored", {"/d/a.pdf", "P", "0", "x"}, true, 0}));

struct VisibleCase
{
    const char* name;
    PdfBox media;
    std::optional<PdfBox> crop;
    PdfBox visible;
};

void PrintTo(const VisibleCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisibleBoxTest : public testing::TestWithParam<VisibleCase>
{
};

TEST_P(VisibleBoxTest, IsTheCropBoxClippedToTheMediaBox)
{
    const VisibleCase& c = GetParam();
    // A null crop pointer is how a page without a crop box is passed. The four corners are
    // compared as one vector so a failure prints every coordinate. The cases show three things:
    // clipping by intersection, a crop box that misses the media box falling back to the whole
    // media box, and corners given in any order coming back as lower-left, then upper-right.
    PdfBox v = VisibleBox(c.media, c.crop ? &*c.crop : nullptr);
    EXPECT_EQ(std::vector<double>({v.llx, v.lly, v.urx, v.ury}),
              std::vector<double>({c.visible.llx, c.visible.lly, c.visible.urx, c.visible.ury}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleBoxTest,
    testing::Values(
        VisibleCase{"no crop box", {0, 0, 595, 842}, std::nullopt, {0, 0, 595, 842}},
        VisibleCase{"crop box inside", {0, 0, 595, 842}, PdfBox{10, 20, 300, 400}, {10, 20, 300, 400}},
        VisibleCase{
            "crop box reaching out", {0, 0, 400, 400}, PdfBox{200, -100, 600, 300}, {200, 0, 400, 300}},
        VisibleCase{"crop box outside", {0, 0, 400, 400}, PdfBox{500, 500, 600, 600}, {0, 0, 400, 400}},
        VisibleCase{"corners in any order", {595, 842, 0, 0}, PdfBox{300, 400, 10, 20}, {10, 20, 300, 400}}));

// A hostile page's box is placed only when the fit's arithmetic and the written placement hold it.
TEST(PlaceablePageTest, OnlyBoxesTheFitCanHoldArePlaced)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        PdfBox box;
        bool placeable;
    } cases[] = {
        {"letter", {0, 0, 612, 792}, true},
        {"far from the origin", {1e8, -1e8, 1e8 + 612, -1e8 + 792}, true},
        {"a thousandth of a point", {0, 0, 1e-3, 1e-3}, true},
        {"thinner than that", {0, 0, 612, 1e-6}, false},
        {"a corner past a billion points", {0, 0, 2e9, 792}, false},
        {"sides of 1e300", {-1e300, -1e300, 1e300, 1e300}, false},
        {"infinite", {0, 0, inf, 792}, false},
        {"not a number", {nan, 0, 612, 792}, false},
    };
    // The cases draw the line this way: non-finite corners, a side of 1e-6 point and a corner past
    // about a billion points are turned away. A letter page moved 1e8 points from the origin and a
    // page a thousandth of a point wide are still placed.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceablePage(c.box), c.placeable) << c.name;
}

struct RotationCase
{
    int rotate;
    PdfBox shown; // a 100 x 50 page at the origin, as the rotation shows it
};

class RotationForTest : public testing::TestWithParam<RotationCase>
{
};

TEST_P(RotationForTest, TurnsByWholeQuarters)
{
    // RotationFor gives a transform, and Transformed maps the 100 × 50 box through it. For /Rotate
    // 90 the expected box (0, −100, 50, 0) shows a point (x, y) going to (y, −x).
    PdfBox b = Transformed({0, 0, 100, 50}, RotationFor(GetParam().rotate));
    const PdfBox& e = GetParam().shown;
    EXPECT_EQ(std::vector<double>({b.llx, b.lly, b.urx, b.ury}),
              std::vector<double>({e.llx, e.lly, e.urx, e.ury}))
        << "/Rotate " << GetParam().rotate;
}

// Angles count in whole quarters modulo a full turn: −90 equals 270 and 450 equals 90. 45 holds no
// whole quarter, so it leaves the page unturned.
INSTANTIATE_TEST_SUITE_P(Cases, RotationForTest,
                         testing::Values(RotationCase{0, {0, 0, 100, 50}}, RotationCase{90, {0, -100, 50, 0}},
                                         RotationCase{180, {-100, -50, 0, 0}},
                                         RotationCase{270, {-50, 0, 0, 100}},
                                         RotationCase{-90, {-50, 0, 0, 100}},
                                         RotationCase{450, {0, -100, 50, 0}},
                                         // not a whole quarter: the quarters it holds count
                                         RotationCase{45, {0, 0, 100, 50}}));

} // namespace
