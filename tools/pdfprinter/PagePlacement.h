#pragma once

#include "platform/PrintQueue.h"

// Page geometry in PDF units (points), y upwards.
struct PdfBox
{
    double llx = 0, lly = 0, urx = 0, ury = 0;
    double Width() const { return urx - llx; }
    double Height() const { return ury - lly; }
};

// A PDF transformation matrix [a b c d e f]: x' = a x + c y + e, y' = b x + d y + f.
struct PdfMatrix
{
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The resolution the fit is computed at when the queue names none.
constexpr int kDefaultPrintResolution = 600;

// The part of a page that shows: its crop box clipped to its media box, or the media box when the crop
// box is missing or lies outside it. Either box may be given with its corners in any order.
PdfBox VisibleBox(const PdfBox& media, const PdfBox* crop);

// Whether a page showing `visible` can be placed: its corners are finite numbers within a billion points,
// and its sides are at least a thousandth of a point long. Beyond that the fit's arithmetic overflows or
// the placement cannot be written out in full.
bool PlaceablePage(const PdfBox& visible);

// The matrix that turns a page the way a /Rotate value shows it (clockwise; only whole quarter turns
// count, as the page's own /Rotate says, reduced to 0..359).
PdfMatrix RotationFor(int rotate);

// `first`, then `second`.
PdfMatrix Then(const PdfMatrix& first, const PdfMatrix& second);

// The smallest upright box holding `box` transformed by `matrix`.
PdfBox Transformed(const PdfBox& box, const PdfMatrix& matrix);

// The matrix that places the page shown as `shown` on the paper: scaled to fit its printable area and
// centred along the axis with room to spare, by FitPage at the queue's resolution.
PdfMatrix PlaceOnPaper(const PdfBox& shown, const platform::PaperGeometry& paper);
