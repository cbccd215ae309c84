#include "FittedPdf.h"

#include "PagePlacement.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Concatenate.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// US Letter: what a page without a usable media box is taken to be.
constexpr PdfBox kLetter{0, 0, 612, 792};

// The library says nothing on the tool's outputs.
std::shared_ptr<QPDFLogger> SilentLogger()
{
    auto logger = QPDFLogger::create();
    logger->setInfo(logger->discard());
    logger->setWarn(logger->discard());
    logger->setError(logger->discard());
    return logger;
}

std::optional<PdfBox> BoxOf(QPDFObjectHandle box)
{
    if (!box.isRectangle()) return std::nullopt;
    QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return PdfBox{r.llx, r.lly, r.urx, r.ury};
}

QPDFObjectHandle ArrayOf(std::initializer_list<double> numbers)
{
    auto array = QPDFObjectHandle::newArray();
    for (double n : numbers)
        array.appendItem(QPDFObjectHandle::newReal(n, 6, true));
    return array;
}

std::string MatrixText(const PdfMatrix& m)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f %.6f %.6f cm", m.a, m.b, m.c, m.d, m.e, m.f);
    return text;
}

// What a page's contents are like, read once through without keeping anything.
struct ContentsCheck
{
    bool decodes = false;
    // True when the contents never restore more graphics states than they saved: then they can be
    // drawn inside a saved state of ours, which they cannot undo.
    bool nested = false;
};

class StateDepth : public QPDFObjectHandle::TokenFilter
{
public:
    void handleToken(QPDFTokenizer::Token const& token) override
    {
        if (token.isWord("q"))
            ++m_depth;
        else if (token.isWord("Q") && --m_depth < 0)
            m_undoesOurs = true;
    }
    bool undoesOurs() const { return m_undoesOurs; }

private:
    long m_depth = 0;
    bool m_undoesOurs = false;
};

ContentsCheck CheckContents(QPDFPageObjectHelper& page)
{
    try {
        StateDepth depth;
        Pl_Discard discard;
        Pl_QPDFTokenizer tokens("page contents", &depth, &discard);
        page.pipeContents(&tokens);
        return {true, !depth.undoesOurs()};
    } catch (const std::exception&) {
        return {};
    }
}

// A page's content streams as one, packed with Flate, read again each time the writer asks for it.
class JoinedContents : public QPDFObjectHandle::StreamDataProvider
{
public:
    explicit JoinedContents(std::vector<QPDFObjectHandle> streams) : m_streams(std::move(streams)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        Pl_Flate packed("packed page contents", pipeline, Pl_Flate::a_deflate);
        Pl_Concatenate joined("joined page contents", &packed);
        for (QPDFObjectHandle& stream : m_streams) {
            stream.pipeStreamData(&joined, 0, qpdf_dl_specialized);
            joined.write(reinterpret_cast<const unsigned char*>("\n"), 1);
        }
        joined.manualFinish();
    }

private:
    std::vector<QPDFObjectHandle> m_streams;
};

// The content streams of a page.
std::vector<QPDFObjectHandle> ContentStreams(QPDFObjectHandle page)
{
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle own = page.getKey("/Contents");
    for (QPDFObjectHandle& stream : own.isArray() ? own.getArrayAsVector() : std::vector{own})
        if (stream.isStream()) streams.push_back(stream);
    return streams;
}

// A page's contents as a form of their own, for contents that restore more graphics states than they
// save: inside a form they cannot reach the placement around it. The form shows the visible box,
// turned as /Rotate says.
QPDFObjectHandle PageAsForm(QPDF& source, QPDFPageObjectHelper& page, const PdfBox& visible, int rotate)
{
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    QPDFObjectHandle form = source.newStream();
    form.replaceStreamData(std::make_shared<JoinedContents>(ContentStreams(page.getObjectHandle())),
                           QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", ArrayOf({visible.llx, visible.lly, visible.urx, visible.ury}));
    PdfMatrix m = RotationFor(rotate);
    dict.replaceKey("/Matrix", ArrayOf({m.a, m.b, m.c, m.d, m.e, m.f}));
    dict.replaceKey("/Resources", resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
    return form;
}

// Streams of text, made once and shared by every page that uses the same text.
class SharedStreams
{
public:
    explicit SharedStreams(QPDF& pdf) : m_pdf(pdf) {}
    QPDFObjectHandle Get(const std::string& text)
    {
        auto entry = m_streams.try_emplace(text);
        if (entry.second) entry.first->second = m_pdf.newStream(text);
        return entry.first->second;
    }

private:
    QPDF& m_pdf;
    std::map<std::string, QPDFObjectHandle> m_streams;
};

// Hands what the writer produces to the sink in pieces of a useful size.
class SinkPipeline : public Pipeline
{
public:
    explicit SinkPipeline(const std::function<bool(const char*, std::size_t)>& sink)
        : Pipeline("print job", nullptr), m_sink(sink)
    {
        m_buffer.reserve(kPiece);
    }
    void write(unsigned char const* data, size_t length) override
    {
        m_buffer.insert(m_buffer.end(), data, data + length);
        if (m_buffer.size() >= kPiece) Flush();
    }
    void finish() override { Flush(); }

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    void Flush()
    {
        if (!m_buffer.empty() && !m_sink(m_buffer.data(), m_buffer.size()))
            throw std::runtime_error("the print job took no more data");
        m_buffer.clear();
    }
    const std::function<bool(const char*, std::size_t)>& m_sink;
    std::vector<char> m_buffer;
};

} // namespace

FittedPdf::FittedPdf() = default;
FittedPdf::~FittedPdf() = default;

bool FittedPdf::Open(const std::string& path)
{
    try {
        m_source = std::make_unique<QPDF>();
        m_source->setLogger(SilentLogger());
        m_source->setSuppressWarnings(true);
        m_source->processFile(path.c_str());
        return true;
    } catch (const std::exception&) {
        m_source.reset();
        return false;
    }
}

// The document is changed in place: each page that prints keeps its dictionary, which then holds the
// paper and contents that draw the page's own, placed and clipped to what shows of it; the page tree
// becomes one flat list of those pages. The rest of the document (annotations, interactive forms,
// outlines, attachments, thumbnails) is no longer reachable from it, so it is not written.
std::optional<int> FittedPdf::Build(const platform::PaperGeometry& paper)
{
    if (!m_source || m_built) return std::nullopt;
    try {
        m_built = true;
        QPDFObjectHandle tree = m_source->makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        SharedStreams shared(*m_source);
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*m_source).getAllPages()) {
            QPDFObjectHandle dict = page.getObjectHandle();
            if (!dict.isDictionary()) continue;
            PdfBox media = BoxOf(page.getAttribute("/MediaBox", false)).value_or(kLetter);
            std::optional<PdfBox> crop = BoxOf(page.getAttribute("/CropBox", false));
            PdfBox visible = VisibleBox(media, crop ? &*crop : nullptr);
            if (visible.Width() <= 0 || visible.Height() <= 0)
                continue; // a page that cannot be loaded is left out
            QPDFObjectHandle rotateValue = page.getAttribute("/Rotate", false);
            const int rotate = rotateValue.isInteger() ? rotateValue.getIntValueAsInt() : 0;
            const PdfMatrix turn = RotationFor(rotate);
            const PdfMatrix placement = PlaceOnPaper(Transformed(visible, turn), paper);

            ContentsCheck check = CheckContents(page);
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            QPDFObjectHandle contents = QPDFObjectHandle::newArray();
            if (check.decodes && check.nested) {
                char clip[160];
                std::snprintf(clip, sizeof clip, "%.6f %.6f %.6f %.6f re W n\n", visible.llx, visible.lly,
                              visible.Width(), visible.Height());
                contents.appendItem(shared.Get("q " + MatrixText(Then(turn, placement)) + " " + clip));
                for (QPDFObjectHandle& stream : ContentStreams(dict))
                    contents.appendItem(stream);
                contents.appendItem(shared.Get("\nQ\n"));
            } else if (check.decodes) {
                QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
                xobjects.replaceKey("/Page", PageAsForm(*m_source, page, visible, rotate));
                resources = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/XObject", xobjects);
                contents.appendItem(shared.Get("q " + MatrixText(placement) + " /Page Do Q\n"));
            } // contents that do not decode print a blank page

            QPDFObjectHandle group = dict.getKey("/Group");
            for (const std::string& key : dict.getKeys())
                dict.removeKey(key);
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dict.replaceKey("/Parent", tree);
            dict.replaceKey("/MediaBox", ArrayOf({0, 0, paper.width, paper.height}));
            dict.replaceKey("/Resources",
                            resources.isDictionary() ? resources : QPDFObjectHandle::newDictionary());
            dict.replaceKey("/Contents", contents);
            if (group.isDictionary()) dict.replaceKey("/Group", group);
            kids.appendItem(dict);
        }
        tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        tree.replaceKey("/Kids", kids);
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
        // The catalog keeps the pages and the optional-content settings, so hidden layers stay hidden.
        QPDFObjectHandle root = m_source->getRoot();
        for (const std::string& key : root.getKeys())
            if (key != "/Type" && key != "/OCProperties") root.removeKey(key);
        root.replaceKey("/Pages", tree);
        m_source->updateAllPagesCache();
        return kids.getArrayNItems();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FittedPdf::Write(const std::function<bool(const char*, std::size_t)>& sink)
{
    if (!m_built) return false;
    try {
        SinkPipeline pipeline(sink);
        QPDFWriter writer(*m_source);
        writer.setOutputPipeline(&pipeline);
        // The printer gets the document unlocked; streams pass as they are stored (unpacking and packing
        // them again costs more than it saves).
        writer.setPreserveEncryption(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        writer.write();
        pipeline.finish();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
