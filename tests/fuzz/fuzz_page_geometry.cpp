// A PDF page's geometry as a hostile document may give it (media and crop boxes of any numbers, any
// /Rotate), placed on paper as the print tool places each page. The paper comes from the print system:
// its numbers are kept within what a queue could say.
#include "tools/pdfprinter/PagePlacement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    double Number()
    {
        double value = 0;
        Take(&value, sizeof value);
        return value;
    }
    int Integer()
    {
        int32_t value = 0;
        Take(&value, sizeof value);
        return value;
    }
    // A number of the input brought into [low, high] (NaN becomes low).
    double Within(double low, double high)
    {
        double value = Number();
        return std::isnan(value) ? low : std::clamp(value, low, high);
    }

private:
    void Take(void* out, size_t bytes)
    {
        size_t n = std::min(bytes, m_size);
        std::memcpy(out, m_data, n);
        m_data += n;
        m_size -= n;
    }
    const uint8_t* m_data;
    size_t m_size;
};

bool Finite(const PdfMatrix& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    PdfBox media{input.Number(), input.Number(), input.Number(), input.Number()};
    PdfBox crop{input.Number(), input.Number(), input.Number(), input.Number()};
    bool hasCrop = (input.Integer() & 1) != 0;
    int rotate = input.Integer();
    platform::PaperGeometry paper;
    paper.width = input.Within(72, 14400);
    paper.height = input.Within(72, 14400);
    paper.left = input.Within(0, paper.width / 4);
    paper.right = input.Within(0, paper.width / 4);
    paper.bottom = input.Within(0, paper.height / 4);
    paper.top = input.Within(0, paper.height / 4);
    paper.resolution = static_cast<int>(input.Within(0, 2400));

    PdfBox visible = VisibleBox(media, hasCrop ? &crop : nullptr);
    if (!PlaceablePage(visible))
        return 0; // such a page is left out
    PdfMatrix turn = RotationFor(rotate);
    PdfMatrix placement = PlaceOnPaper(Transformed(visible, turn), paper);
    PdfMatrix whole = Then(turn, placement);
    if (!Finite(whole))
        std::abort();
    // The page lands on the paper, inside its printable area (a point's rounding aside).
    PdfBox placed = Transformed(visible, whole);
    const double slack = 1.0;
    if (placed.llx < paper.left - slack || placed.lly < paper.bottom - slack ||
        placed.urx > paper.width - paper.right + slack || placed.ury > paper.height - paper.top + slack)
        std::abort();
    return 0;
}
