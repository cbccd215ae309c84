/*
 * Turns page boxes and /Rotate values into placement matrices. RotationFor builds quarter turns,
 * Then chains matrices, Transformed bounds a box under one, and PlaceOnPaper converts margins to
 * device pixels, lets FitPage place the box, then converts back to points.
 */
#include "PagePlacement.h"

#include "PageFit.h"

#include <algorithm>
#include <cmath>

namespace {

PdfBox Normalised(const PdfBox& box)
{
    return {std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::max(box.llx, box.urx),
            std::max(box.lly, box.ury)};
}

// Whole device pixels of a length in points; the tiny allowance keeps 4658.0 from becoming 4657.
int DevicePixels(double points, int resolution)
{
    double pixels = points * resolution / 72.0;
    // Zero or negative lengths, such as margins wider than the paper, give no pixels.
    return pixels > 0 ? static_cast<int>(pixels + 1e-6) : 0;
}

} // namespace

PdfBox VisibleBox(const PdfBox& media, const PdfBox* crop)
{
    PdfBox visible = Normalised(media);
    if (crop == nullptr) return visible;
    PdfBox c = Normalised(*crop);
    PdfBox clipped{std::max(c.llx, visible.llx), std::max(c.lly, visible.lly), std::min(c.urx, visible.urx),
                   std::min(c.ury, visible.ury)};
    // A crop box that misses the media box, or only touches it, leaves an empty intersection, so
    // the whole media box shows.
    return clipped.Width() > 0 && clipped.Height() > 0 ? clipped : visible;
}

bool PlaceablePage(const PdfBox& visible)
{
    constexpr double kFarthest = 1e9, kShortest = 1e-3;
    for (double v : {visible.llx, visible.lly, visible.urx, visible.ury}) {
        if (!std::isfinite(v) || std::fabs(v) > kFarthest)
            return false;
    }
    return visible.Width() >= kShortest && visible.Height() >= kShortest;
}

PdfMatrix RotationFor(int rotate)
{
    // Reduced into 0..359 even when negative, then truncated to quarter turns: -90 gives 270 and
    // case 3; 135 gives case 1.
    switch (((rotate % 360) + 360) % 360 / 90) {
    case 1:
        return {0, -1, 1, 0, 0, 0};
    case 2:
        return {-1, 0, 0, -1, 0, 0};
    case 3:
        return {0, 1, -1, 0, 0, 0};
    default:
        return {};
    }
}

PdfMatrix Then(const PdfMatrix& m, const PdfMatrix& n)
{
    // Points are row vectors, so the product m·n applies m first.
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

PdfBox Transformed(const PdfBox& box, const PdfMatrix& m)
{
    const double xs[] = {box.llx, box.urx};
    const double ys[] = {box.lly, box.ury};
    // The huge starting bounds give way to the first corner.
    PdfBox result{1e300, 1e300, -1e300, -1e300};
    for (double x : xs)
        for (double y : ys) {
            double tx = m.a * x + m.c * y + m.e;
            double ty = m.b * x + m.d * y + m.f;
            result = {std::min(result.llx, tx), std::min(result.lly, ty), std::max(result.urx, tx),
                      std::max(result.ury, ty)};
        }
    return result;
}

PdfMatrix PlaceOnPaper(const PdfBox& shown, const platform::PaperGeometry& paper)
{
    const int resolution = paper.resolution > 0 ? paper.resolution : kDefaultPrintResolution;
    const double pointsPerPixel = 72.0 / resolution;
    const int printableWidth = DevicePixels(paper.width - paper.left - paper.right, resolution);
    const int printableHeight = DevicePixels(paper.height - paper.bottom - paper.top, resolution);
    // Letter 612x792 with 18-point margins at 600 dpi: printable 4800x6300 pixels; FitPage gives
    // width 4800, height 6211, y 44; left 18, top 768.72, bottom 23.4, scale about 0.941 each way.
    DeviceRect r = FitPage(static_cast<float>(shown.Width()), static_cast<float>(shown.Height()),
                           static_cast<float>(printableWidth), static_cast<float>(printableHeight));

    // The device rectangle counts from the printable area's top left; PDF counts from the paper's
    // bottom left.
    const double left = paper.left + r.x * pointsPerPixel;
    // Flips y: the rectangle's top lies r.y pixels below the printable area's top edge.
    const double top = paper.height - paper.top - r.y * pointsPerPixel;
    const double sx = r.width * pointsPerPixel / shown.Width();
    const double sy = r.height * pointsPerPixel / shown.Height();
    const double bottom = top - r.height * pointsPerPixel;
    // Chosen so shown.llx lands on left and shown.lly on bottom.
    return {sx, 0, 0, sy, left - shown.llx * sx, bottom - shown.lly * sy};
}
