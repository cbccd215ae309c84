/*
 * Connects the local Qt clipboard with a session's clipboard in both directions. When the server
 * offers data, TakeRemoteOffer puts a RemoteClipboardData on the local clipboard. That object
 * lists formats from the source's kinds, and retrieveData fetches a kind only when a local program
 * pastes, turning the picture into PNG or a QImage and a URI list into the file-manager form. When
 * the local clipboard changes, LocalChanged tells the session which kinds it holds, and
 * AnswerServer reads one kind through LocalData when the server pastes. m_ownOffer, a weak pointer
 * to the last offer, lets HoldsOwnOffer recognise the server's own data so it is neither announced
 * nor answered back.
 */
#include "ClipboardBridge.h"

#include "FreeRdpSession.h"
#include "rdp/RdpLog.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>

namespace {

// Given to Fetch as how long one paste may wait for the server's data.
constexpr auto kPasteLimit = std::chrono::seconds(5);
// Qt's internal image type, asked for when a program calls imageData(). It belongs to the Image
// kind but is not among LocalTypesOf's types, so KindOf and formats add it by hand.
const QString kQtImage = QStringLiteral("application/x-qt-image");

// Maps a MIME type to a kind, adding kQtImage to what KindOfLocalType knows. Any other type gives
// false and leaves `kind` unset.
bool KindOf(const QString& mimeType, ClipboardKind& kind)
{
    if (mimeType == kQtImage) {
        kind = ClipboardKind::Image;
        return true;
    }
    return KindOfLocalType(mimeType.toStdString(), kind);
}

// Copies by size, not up to a NUL, so binary data such as a BMP keeps its zero bytes.
QByteArray Bytes(const std::string& data)
{
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// "copy" and the addresses, one a line: what file managers paste as copied files.
QByteArray CopiedFiles(const QByteArray& uriList)
{
    QByteArray copied = "copy";
    for (const QByteArray& line : uriList.split('\n')) {
        QByteArray uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith('#'))
            copied += "\n" + uri;
    }
    return copied;
}

// Gives the bytes as a string, or nothing and a warning when they pass kMaxClipboardBytes. The MB
// in the warning is rounded down, so 70,000,000 bytes shows as 66.
std::optional<std::string> Limited(const QByteArray& data, const char* what)
{
    if (static_cast<size_t>(data.size()) > kMaxClipboardBytes) {
        qCWarning(lcRdp) << "the local clipboard's" << what << "of" << data.size() / (1 << 20)
                         << "MB is over 64 MB: not offered to the remote computer";
        return std::nullopt;
    }
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

} // namespace

// For each kind the source holds, lists its local types in LocalTypesOf's order, with kQtImage
// after an image's types. An image therefore shows as image/png, image/bmp and
// application/x-qt-image.
QStringList RemoteClipboardData::formats() const
{
    QStringList types;
    for (ClipboardKind kind : m_source->kinds()) {
        for (const std::string& type : LocalTypesOf(kind))
            types << QString::fromStdString(type);
        if (kind == ClipboardKind::Image)
            types << kQtImage;
    }
    return types;
}

// Answered from the source's kinds alone, without fetching anything from the server.
bool RemoteClipboardData::hasFormat(const QString& mimeType) const
{
    ClipboardKind kind;
    return KindOf(mimeType, kind) && m_source->kinds().count(kind) != 0;
}

// Refuses any type whose kind the source does not hold before anything is fetched. The fetched
// bytes are then shaped by kind and by the exact MIME type asked for.
QVariant RemoteClipboardData::retrieveData(const QString& mimeType, QMetaType type) const
{
    ClipboardKind kind;
    if (!KindOf(mimeType, kind) || m_source->kinds().count(kind) == 0)
        return {};
    // When Fetch returns nothing within kPasteLimit, the paste gets an empty QVariant.
    const std::optional<std::string> data = m_source->Fetch(kind, kPasteLimit);
    if (!data)
        return {};
    QByteArray bytes = Bytes(*data);
    switch (kind) {
    case ClipboardKind::Text:
    case ClipboardKind::Html:
        // Text and HTML arrive as UTF-8 bytes. They are decoded only when Qt asks for a QString,
        // and are otherwise handed over as they are.
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(bytes);
        return bytes;
    case ClipboardKind::Image: {
        // image/bmp gets the fetched bytes unchanged. Every other image type reads them as BMP
        // first.
        if (mimeType == "image/bmp")
            return bytes;
        QImage image = QImage::fromData(bytes, "BMP");
        // Bytes that do not decode as BMP paste nothing rather than an empty picture.
        if (image.isNull())
            return {};
        if (mimeType == kQtImage)
            return image;
        // image/png gets the decoded picture re-encoded in memory.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    case ClipboardKind::Files:
        // Only the GNOME type gets the "copy" form; text/uri-list gets the list unchanged.
        return mimeType == "x-special/gnome-copied-files" ? CopiedFiles(bytes) : bytes;
    }
    // Reached only for a kind value outside the enum's four.
    return {};
}

std::set<ClipboardKind> KindsOf(const QMimeData& data)
{
    std::set<ClipboardKind> kinds;
    if (data.hasText())
        kinds.insert(ClipboardKind::Text);
    if (data.hasHtml())
        kinds.insert(ClipboardKind::Html);
    if (data.hasImage())
        kinds.insert(ClipboardKind::Image);
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        // Files is offered only when every URL is a local file. One web address among them, or an
        // empty URL list, offers no Files.
        bool allFiles = !urls.isEmpty();
        for (const QUrl& url : urls)
            allFiles = allFiles && url.isLocalFile();
        if (allFiles)
            kinds.insert(ClipboardKind::Files);
    }
    return kinds;
}

ClipboardBridge::ClipboardBridge(QObject* parent) : QObject(parent)
{
    // Every change of the local clipboard arrives in LocalChanged, including the one
    // TakeRemoteOffer makes by setting the server's data.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardBridge::LocalChanged);
}

void ClipboardBridge::SetSession(FreeRdpSession* session)
{
    m_session = session;
    // The previous session's offer is forgotten. Its data, if still on the clipboard, then counts
    // as local and is announced to the new session.
    m_ownOffer.reset();
    LocalChanged();
}

bool ClipboardBridge::HoldsOwnOffer() const
{
    // Once every holder of the source has let go, `own` is null, and the clipboard's data no
    // longer counts as the server's.
    auto own = m_ownOffer.lock();
    // Data set by any other program, or by Qt itself, fails this cast, so it is always treated as
    // local.
    const auto* data = dynamic_cast<const RemoteClipboardData*>(QGuiApplication::clipboard()->mimeData());
    return own && data != nullptr && data->source() == own.get();
}

void ClipboardBridge::LocalChanged()
{
    // What the server gave goes not back to it.
    if (m_session == nullptr || HoldsOwnOffer())
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    qCDebug(lcRdp) << "the local clipboard changed:" << (data != nullptr ? data->formats() : QStringList());
    // A clipboard with no mime data is announced as holding no kinds.
    m_session->OfferLocalClipboard(data != nullptr ? KindsOf(*data) : std::set<ClipboardKind>{});
}

void ClipboardBridge::TakeRemoteOffer(std::shared_ptr<RemoteClipboardSource> source)
{
    // Recorded before the empty check, so an older offer still on the clipboard no longer counts
    // as this server's. For an empty offer the weak pointer expires when `source` goes out of
    // scope.
    m_ownOffer = source;
    // An empty offer (the server's clipboard was emptied) leaves the local clipboard as it is.
    if (source->kinds().empty())
        return;
    // The clipboard takes ownership of the data object. The dataChanged this causes reaches
    // LocalChanged, where HoldsOwnOffer stops it.
    QGuiApplication::clipboard()->setMimeData(new RemoteClipboardData(std::move(source)));
}

void ClipboardBridge::AnswerServer(uint64_t request, ClipboardKind kind)
{
    // Without a session there is nobody to answer, and the request is dropped.
    if (m_session == nullptr)
        return;
    // Never the server's own data back to it: that would wait for the server itself.
    m_session->AnswerLocalClipboard(request, HoldsOwnOffer() ? std::nullopt : LocalData(kind));
}

// Reads the current local clipboard for one kind. A kind it does not hold, or data over the size
// limit, gives nothing, which the session sends back as no data.
std::optional<std::string> ClipboardBridge::LocalData(ClipboardKind kind) const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr)
        return std::nullopt;
    switch (kind) {
    case ClipboardKind::Text:
        return data->hasText() ? Limited(data->text().toUtf8(), "text") : std::nullopt;
    case ClipboardKind::Html:
        return data->hasHtml() ? Limited(data->html().toUtf8(), "HTML") : std::nullopt;
    case ClipboardKind::Image: {
        // Converted to 32-bit ARGB so that constBits holds the four bytes per pixel DibOfBgra
        // reads. A clipboard with no picture gives a null image, for which DibOfBgra returns
        // empty.
        QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32);
        std::string dib = DibOfBgra(image.constBits(), image.width(), image.height(), image.bytesPerLine());
        // An empty DIB from a real picture means the size limit was passed. From a null image it
        // only means there is no picture, so no warning is logged.
        if (dib.empty() && !image.isNull())
            qCWarning(lcRdp) << "the local clipboard's picture of" << image.width() << "x" << image.height()
                             << "is over 64 MB: not offered to the remote computer";
        return dib.empty() ? std::nullopt : std::optional<std::string>(std::move(dib));
    }
    case ClipboardKind::Files: {
        QByteArray list;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                list += url.toEncoded() + "\r\n";
        return list.isEmpty() ? std::nullopt : Limited(list, "file list");
    }
    }
    return std::nullopt;
}
