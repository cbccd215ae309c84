#include "FittedPdf.h"

#include "GraphicsStateScan.h"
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

#include <algorithm>
#include <cstdio>
#include <array>
#include <map>
#include <new>
#include <tuple>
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

// How far the contents of pages are read to learn whether they restore more graphics states than they
// save: a page's contents up to this size, and the whole document's up to the other. Contents beyond
// are not read through (they would only make the tool slow); what that means for the page is told
// where they are placed.
constexpr std::size_t kPageScanLimit = 64u << 20;
constexpr std::size_t kDocumentScanLimit = 512u << 20;

// What a page's contents are like, read once through as they are decoded, keeping nothing.
enum class Contents
{
    Nested,      // they never restore more graphics states than they saved
    Unnested,    // they do: drawn inside a saved state of ours, they could undo it
    Undecodable, // they cannot be decoded
    Unread,      // too large to be read through
};

// The content streams of a page, known by their object numbers: pages that share them share the
// outcome of reading them.
using StreamKey = std::vector<QPDFObjGen>;

class ContentsChecker
{
public:
    Contents Check(const std::vector<QPDFObjectHandle>& streams, const StreamKey& key)
    {
        auto known = m_known.find(key);
        if (known != m_known.end()) return known->second;
        return m_known[key] = Read(streams);
    }

private:
    Contents Read(const std::vector<QPDFObjectHandle>& streams)
    {
        GraphicsStateScan scan(std::min(kPageScanLimit, m_documentLeft));
        Contents outcome = Contents::Undecodable;
        try {
            bool decoded = true;
            for (QPDFObjectHandle stream : streams)
                decoded = decoded && stream.pipeStreamData(&scan, 0, qpdf_dl_specialized);
            if (decoded) outcome = scan.nested() ? Contents::Nested : Contents::Unnested;
        } catch (const GraphicsStateScan::ScanOverrun&) {
            outcome = Contents::Unread;
        } catch (const std::exception&) {
        }
        m_documentLeft -= std::min(m_documentLeft, scan.bytesRead());
        return outcome;
    }

    std::size_t m_documentLeft = kDocumentScanLimit;
    std::map<StreamKey, Contents> m_known;
};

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

// One stream's data as it is stored (still packed by its filters), read again each time the writer
// asks for it: nothing is unpacked.
class StoredContents : public QPDFObjectHandle::StreamDataProvider
{
public:
    explicit StoredContents(QPDFObjectHandle stream) : m_stream(std::move(stream)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        m_stream.pipeStreamData(pipeline, 0, qpdf_dl_none);
    }

private:
    QPDFObjectHandle m_stream;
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
// save (or are too large to be read through): inside a form they cannot reach the placement around
// it. The form shows the visible box, turned as /Rotate says. One stream keeps its stored data as it is;
// several are joined, which unpacks them.
QPDFObjectHandle PageAsForm(QPDF& source, QPDFPageObjectHelper& page, const std::vector<QPDFObjectHandle>& streams,
                            const PdfBox& visible, int rotate)
{
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    QPDFObjectHandle form = source.newStream();
    if (streams.size() == 1) {
        QPDFObjectHandle only = streams.front();
        QPDFObjectHandle stored = only.getDict();
        form.replaceStreamData(std::make_shared<StoredContents>(streams.front()), stored.getKey("/Filter"),
                               stored.getKey("/DecodeParms"));
    } else {
        form.replaceStreamData(std::make_shared<JoinedContents>(streams), QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
    }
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

constexpr const char* kTooLarge = "the document needs more memory than the tool may take";

// More pages than any print from the portal needs: a document longer than this is refused, since each
// page costs the tool memory and time.
constexpr std::size_t kMaxPages = 20000;

// The pages of the page tree (entries that cannot be loaded included), counted without loading more than
// `limit` + 1 of them; nodes met twice (a tree that loops) count once.
std::size_t CountPagesUpTo(QPDF& source, std::size_t limit)
{
    std::size_t pages = 0;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle root = source.getRoot().getKey("/Pages");
    if (!root.isDictionary()) return 0;
    std::vector<QPDFObjectHandle> waiting{root};
    while (!waiting.empty() && pages <= limit) {
        QPDFObjectHandle node = waiting.back();
        waiting.pop_back();
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            continue;
        if (!node.isDictionary()) {
            ++pages; // an entry that cannot be loaded is still a page of the document
            continue;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            ++pages;
            continue;
        }
        for (int i = kids.getArrayNItems() - 1; i >= 0 && waiting.size() <= limit; --i)
            waiting.push_back(kids.getArrayItem(i));
    }
    return pages;
}

// What a page becomes on paper: its resources and contents.
struct PlacedPage
{
    QPDFObjectHandle resources;
    QPDFObjectHandle contents;
};

// Places the pages of one document on paper, sharing what pages have in common: the outcome of reading
// their contents, the forms made of them, and the small streams of placement text.
class PagePlacer
{
public:
    PagePlacer(QPDF& source, const platform::PaperGeometry& paper, const std::function<void(const std::string&)>& warn)
        : m_source(source), m_paper(paper), m_shared(source), m_warn(warn)
    {
    }

    // Nothing for a page that cannot be loaded (no dictionary, or nothing of it shows).
    std::optional<PlacedPage> Place(QPDFPageObjectHelper& page, int number)
    {
        QPDFObjectHandle dict = page.getObjectHandle();
        if (!dict.isDictionary()) return std::nullopt;
        PdfBox media = BoxOf(page.getAttribute("/MediaBox", false)).value_or(kLetter);
        std::optional<PdfBox> crop = BoxOf(page.getAttribute("/CropBox", false));
        PdfBox visible = VisibleBox(media, crop ? &*crop : nullptr);
        if (visible.Width() <= 0 || visible.Height() <= 0) return std::nullopt;
        if (!PlaceablePage(visible)) {
            Warn("page " + std::to_string(number) + " is left out: its size is not one a page can have");
            return std::nullopt;
        }
        QPDFObjectHandle rotateValue = page.getAttribute("/Rotate", false);
        const int rotate = rotateValue.isInteger() ? rotateValue.getIntValueAsInt() : 0;

        std::vector<QPDFObjectHandle> streams = ContentStreams(dict);
        StreamKey key;
        for (QPDFObjectHandle stream : streams)
            key.push_back(stream.getObjGen());
        switch (m_checker.Check(streams, key)) {
        case Contents::Nested: return Nested(page, streams, visible, rotate);
        case Contents::Unnested: return AsForm(page, streams, key, visible, rotate);
        case Contents::Unread:
            // One stream goes into a form as it is stored, without being read; several would have to be
            // unpacked and joined, which contents this large must not cost.
            if (streams.size() == 1) return AsForm(page, streams, key, visible, rotate);
            Warn("page " + std::to_string(number) + " is left blank: its contents are too large to be checked");
            return PlacedPage{QPDFObjectHandle::newDictionary(), QPDFObjectHandle::newArray()};
        case Contents::Undecodable: break;
        }
        return PlacedPage{page.getAttribute("/Resources", false), QPDFObjectHandle::newArray()}; // prints blank
    }

private:
    // Contents that cannot undo a saved state of ours are drawn inside one, placed and clipped.
    PlacedPage Nested(QPDFPageObjectHelper& page, const std::vector<QPDFObjectHandle>& streams, const PdfBox& visible,
                      int rotate)
    {
        const PdfMatrix turn = RotationFor(rotate);
        const PdfMatrix placement = PlaceOnPaper(Transformed(visible, turn), m_paper);
        char clip[160];
        std::snprintf(clip, sizeof clip, "%.6f %.6f %.6f %.6f re W n\n", visible.llx, visible.lly, visible.Width(),
                      visible.Height());
        QPDFObjectHandle contents = QPDFObjectHandle::newArray();
        contents.appendItem(m_shared.Get("q " + MatrixText(Then(turn, placement)) + " " + clip));
        for (const QPDFObjectHandle& stream : streams)
            contents.appendItem(stream);
        contents.appendItem(m_shared.Get("\nQ\n"));
        return {page.getAttribute("/Resources", false), contents};
    }

    // Other contents are drawn as a form, which they cannot reach out of; pages with the same contents,
    // resources and geometry share one.
    PlacedPage AsForm(QPDFPageObjectHelper& page, const std::vector<QPDFObjectHandle>& streams, StreamKey key,
                      const PdfBox& visible, int rotate)
    {
        // Resources written into the page itself may differ from page to page: such pages get a form each.
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        const bool shareable = resources.isIndirect() || !resources.isDictionary();
        QPDFObjectHandle& form = m_forms[{std::move(key), resources.isIndirect() ? resources.getObjGen() : QPDFObjGen(),
                                          {visible.llx, visible.lly, visible.urx, visible.ury}, rotate}];
        if (!shareable || !form.isInitialized())
            form = PageAsForm(m_source, page, streams, visible, rotate);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Page", form);
        QPDFObjectHandle formResources = QPDFObjectHandle::newDictionary();
        formResources.replaceKey("/XObject", xobjects);
        const PdfMatrix placement = PlaceOnPaper(Transformed(visible, RotationFor(rotate)), m_paper);
        QPDFObjectHandle contents = QPDFObjectHandle::newArray();
        contents.appendItem(m_shared.Get("q " + MatrixText(placement) + " /Page Do Q\n"));
        return {formResources, contents};
    }

    void Warn(const std::string& what)
    {
        if (m_warn) m_warn(what);
    }

    using FormKey = std::tuple<StreamKey, QPDFObjGen, std::array<double, 4>, int>;

    QPDF& m_source;
    const platform::PaperGeometry& m_paper;
    SharedStreams m_shared;
    ContentsChecker m_checker;
    std::map<FormKey, QPDFObjectHandle> m_forms;
    const std::function<void(const std::string&)>& m_warn;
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
    } catch (const std::bad_alloc&) {
        m_whyNot = kTooLarge;
        m_source.reset();
        return false;
    } catch (const std::exception&) {
        m_whyNot = "the file is no PDF that can be read without a password";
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
        const std::size_t pagesInTree = CountPagesUpTo(*m_source, kMaxPages);
        if (pagesInTree > kMaxPages) {
            m_whyNot = "the document has more than " + std::to_string(kMaxPages) + " pages";
            return std::nullopt;
        }
        QPDFObjectHandle tree = m_source->makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        PagePlacer placer(*m_source, paper, m_warn);
        int number = 0;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*m_source).getAllPages()) {
            ++number;
            std::optional<PlacedPage> placed = placer.Place(page, number);
            if (!placed) continue; // a page that cannot be loaded is left out
            QPDFObjectHandle dict = page.getObjectHandle();
            QPDFObjectHandle group = dict.getKey("/Group");
            for (const std::string& key : dict.getKeys())
                dict.removeKey(key);
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            dict.replaceKey("/Parent", tree);
            dict.replaceKey("/MediaBox", ArrayOf({0, 0, paper.width, paper.height}));
            dict.replaceKey("/Resources",
                            placed->resources.isDictionary() ? placed->resources : QPDFObjectHandle::newDictionary());
            dict.replaceKey("/Contents", placed->contents);
            if (group.isDictionary()) dict.replaceKey("/Group", group);
            kids.appendItem(dict);
        }
        // A document that has pages of which none could be loaded is as good as unreadable: nothing of it
        // is printed, and it is not taken for printed.
        if (kids.getArrayNItems() == 0 && pagesInTree > 0) {
            m_whyNot = "none of the document's pages can be loaded";
            return std::nullopt;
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
    } catch (const std::bad_alloc&) {
        m_whyNot = kTooLarge;
        return std::nullopt;
    } catch (const std::exception&) {
        m_whyNot = "the document's pages cannot be read";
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
