// A remote program server's window orders and icons, in the structures the library hands over after
// reading them (each buffer as long as its length says), to what the session keeps of its windows.
//
// The input is a row of records, each a kind byte and a window id (4 bytes), then:
//   0 (a window's state): fields (4), owner (4), style (4), extended style (4), show (1), title length
//     (2) and title bytes, client offset x, y (4 each), client width, height (4 each), window offset x,
//     y (4 each), window width, height (4 each);
//   1 (deleted): nothing;
//   2 (an icon): cache entry (2), cache id (1), depth (1), width (2), height (2), colour table length
//     (2), mask length (2), colour length (2), then the three buffers' bytes (zeros where the input ends);
//   3 (a cached icon): cache entry (2), cache id (1).
#include "rdp/freerdp/RailOrders.h"
#include "rdp/freerdp/RemoteWindows.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A buffer that ends right at a page nothing may read: the library that converts icons is not built
// with the sanitizers, so a read past the end must fault by itself.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(const std::vector<BYTE>& bytes) : m_size(bytes.size())
    {
        if (m_size == 0)
            return;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_mapped = (m_size + page - 1) / page * page + page;
        void* map = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            std::abort();
        m_map = static_cast<BYTE*>(map);
        mprotect(m_map + m_mapped - page, page, PROT_NONE);
        std::memcpy(Data(), bytes.data(), m_size);
    }
    ~GuardedBuffer()
    {
        if (m_map != nullptr)
            munmap(m_map, m_mapped);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    BYTE* Data() { return m_map == nullptr ? nullptr : m_map + m_mapped - sysconf(_SC_PAGESIZE) - m_size; }
    UINT32 Size() const { return static_cast<UINT32>(m_size); }

private:
    size_t m_size;
    size_t m_mapped = 0;
    BYTE* m_map = nullptr;
};

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_size == 0; }

    template <typename T>
    T Take()
    {
        T value{};
        Bytes(&value, sizeof value);
        return value;
    }
    std::vector<BYTE> Buffer(size_t length)
    {
        std::vector<BYTE> bytes(length, 0);
        Bytes(bytes.data(), length);
        return bytes;
    }

private:
    void Bytes(void* out, size_t bytes)
    {
        size_t n = std::min(bytes, m_size);
        if (n > 0)
            std::memcpy(out, m_data, n);
        m_data += n;
        m_size -= n;
    }
    const uint8_t* m_data;
    size_t m_size;
};

void WindowState(Input& in, RemoteWindows& windows, uint32_t id)
{
    WINDOW_STATE_ORDER order{};
    uint32_t fields = in.Take<uint32_t>();
    order.ownerWindowId = in.Take<uint32_t>();
    order.style = in.Take<uint32_t>();
    order.extendedStyle = in.Take<uint32_t>();
    order.showState = in.Take<uint8_t>();
    std::vector<BYTE> title = in.Buffer(in.Take<uint16_t>());
    order.titleInfo.length = static_cast<UINT16>(title.size());
    order.titleInfo.string = title.empty() ? nullptr : title.data();
    order.clientOffsetX = in.Take<int32_t>();
    order.clientOffsetY = in.Take<int32_t>();
    order.clientAreaWidth = in.Take<uint32_t>();
    order.clientAreaHeight = in.Take<uint32_t>();
    order.windowOffsetX = in.Take<int32_t>();
    order.windowOffsetY = in.Take<int32_t>();
    order.windowWidth = in.Take<uint32_t>();
    order.windowHeight = in.Take<uint32_t>();
    bool firstRefused = false;
    RemoteWindowState* window = windows.ForOrder(id, firstRefused);
    if (window == nullptr)
        return;
    RailOrders::Apply(*window, fields, order);
    if (window->id != id || ((fields & WINDOW_ORDER_FIELD_TITLE) != 0 && window->title.size() > title.size() / 2))
        std::abort();
    window->Visible();
    window->IsPopup();
    window->WantsLocalFrame();
}

void Icon(Input& in, RemoteWindows& windows)
{
    ICON_INFO icon{};
    icon.cacheEntry = in.Take<uint16_t>();
    icon.cacheId = in.Take<uint8_t>();
    icon.bpp = in.Take<uint8_t>();
    icon.width = in.Take<uint16_t>();
    icon.height = in.Take<uint16_t>();
    GuardedBuffer table(in.Buffer(in.Take<uint16_t>()));
    uint16_t maskLength = in.Take<uint16_t>();
    uint16_t colourLength = in.Take<uint16_t>();
    GuardedBuffer mask(in.Buffer(maskLength));
    GuardedBuffer colour(in.Buffer(colourLength));
    icon.cbColorTable = table.Size();
    icon.colorTable = table.Data();
    icon.cbBitsMask = mask.Size();
    icon.bitsMask = mask.Data();
    icon.cbBitsColor = colour.Size();
    icon.bitsColor = colour.Data();
    std::optional<QImage> image = RailOrders::IconImage(icon);
    if (!image)
        return;
    if (image->width() != static_cast<int>(icon.width) || image->height() != static_cast<int>(icon.height))
        std::abort();
    windows.KeepIcon(RailOrders::IconKey(icon.cacheId, icon.cacheEntry), *image);
    if (windows.IconBytes() > RemoteWindows::kMaxIconBytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    RemoteWindows windows;
    while (!in.Empty()) {
        uint8_t kind = in.Take<uint8_t>();
        uint32_t id = in.Take<uint32_t>();
        switch (kind % 4) {
        case 0: WindowState(in, windows, id); break;
        case 1: windows.Forget(id); break;
        case 2: Icon(in, windows); break;
        case 3: {
            uint16_t entry = in.Take<uint16_t>();
            uint8_t cache = in.Take<uint8_t>();
            windows.CachedIcon(RailOrders::IconKey(cache, entry));
            break;
        }
        }
        if (windows.Windows() > RemoteWindows::kMaxWindows)
            std::abort();
    }
    return 0;
}
