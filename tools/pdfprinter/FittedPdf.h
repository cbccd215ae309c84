#pragma once

#include "platform/PrintQueue.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPDF;

// The document a printer gets for a PDF file: every page that can be loaded becomes one page of the
// queue's paper that draws it as vectors, scaled to fit and centred by PlaceOnPaper. Annotations are
// not drawn; the document's optional-content settings stay, so hidden layers stay hidden.
class FittedPdf
{
public:
    FittedPdf();
    ~FittedPdf();

    // Reads the PDF file; false when it is no readable PDF or needs a password to be opened.
    bool Open(const std::string& path);

    // Builds the pages for `paper`, once: how many there are, or nothing when the document cannot be read
    // or has more pages than the tool prints. A page whose contents cannot be decoded is printed blank.
    // The document is changed for printing: Build runs once.
    std::optional<int> Build(const platform::PaperGeometry& paper);

    // Why Open or Build failed.
    const std::string& WhyNot() const { return m_whyNot; }

    // Where Build tells of pages it could not print as they are.
    void SetWarning(std::function<void(const std::string&)> warn) { m_warn = std::move(warn); }

    // Writes the built document to `sink` piece by piece; false when the sink took no more or the
    // document could not be written.
    bool Write(const std::function<bool(const char*, std::size_t)>& sink);

private:
    std::unique_ptr<QPDF> m_source;
    bool m_built = false;
    std::function<void(const std::string&)> m_warn;
    std::string m_whyNot;
};
