/*
 * Connects the library's drawing surface to a picture the window's thread can read. Attach sets up
 * the surface and points the library's painting, resize and pointer calls at DisplayCallbacks. At
 * each end of painting, the invalid regions are copied from the surface into m_picture under
 * m_pictureLock and added to m_changes. The observer is told once, and is not told again until
 * TakeChanges clears the changes. A resize replaces the picture with a black one and marks all of
 * it changed. Pointer shapes are converted to images when the library creates them and handed to
 * the observer when one is set.
 */
#include "SessionDisplay.h"

#include "FreeRdpSession.h"
#include "SessionContext.h"

#include <freerdp/codec/color.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>

#include <cstring>
#include <memory>

namespace {

// The library keeps its pointers in records of this size; ours carries the converted picture.
struct SessionPointer
{
    // The library's record must come first, so that the rdpPointer* the library passes can be cast
    // to SessionPointer* to reach the image. The image is owned here: PointerNew creates it and
    // PointerFree deletes it.
    rdpPointer pointer;
    QImage* image;
};

SessionDisplay& DisplayOf(rdpContext* context)
{
    return SessionOf(context)->Display();
}

} // namespace

// The library's painting and pointer calls, which reach the display's private parts.
struct DisplayCallbacks
{
    static BOOL EndPaint(rdpContext* context)
    {
        DisplayOf(context).CopyChanges(context);
        return TRUE;
    }

    static BOOL DesktopResize(rdpContext* context)
    {
        auto width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
        auto height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
        // The surface is resized first; if that fails, the picture keeps its old size and the call
        // reports failure.
        if (!gdi_resize(context->gdi, width, height))
            return FALSE;
        DisplayOf(context).Resize(static_cast<int>(width), static_cast<int>(height));
        return TRUE;
    }

    static void RegisterPointer(rdpContext* context)
    {
        rdpPointer prototype{};
        // Tells the library to allocate each pointer record with room for the image field after
        // its own part.
        prototype.size = sizeof(SessionPointer);
        prototype.New = PointerNew;
        prototype.Free = PointerFree;
        prototype.Set = PointerSet;
        prototype.SetNull = [](rdpContext* c) -> BOOL {
            DisplayOf(c).m_observer.PointerChanged(QImage(), 0, 0, false);
            return TRUE;
        };
        prototype.SetDefault = [](rdpContext* c) -> BOOL {
            DisplayOf(c).m_observer.PointerChanged(QImage(), 0, 0, true);
            return TRUE;
        };
        // Pointer position moves are accepted and ignored.
        prototype.SetPosition = [](rdpContext*, UINT32, UINT32) -> BOOL { return TRUE; };
        graphics_register_pointer(context->graphics, &prototype);
    }

    static BOOL PointerNew(rdpContext* context, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        // Empty shapes and shapes larger than 384 on either side are refused before any
        // allocation: a 32x32 cursor passes, a 400x20 one does not.
        if (pointer->width == 0 || pointer->height == 0 || pointer->width > 384 || pointer->height > 384)
            return FALSE;
        auto image = std::make_unique<QImage>(static_cast<int>(pointer->width), static_cast<int>(pointer->height),
                                              QImage::Format_ARGB32);
        // The masks are converted into the image's rows at the image's own stride. The palette is
        // used only when the surface exists. On failure, the unique_ptr frees the image.
        if (!freerdp_image_copy_from_pointer_data(image->bits(), PIXEL_FORMAT_BGRA32,
                                                  static_cast<UINT32>(image->bytesPerLine()), 0, 0, pointer->width,
                                                  pointer->height, pointer->xorMaskData, pointer->lengthXorMask,
                                                  pointer->andMaskData, pointer->lengthAndMask, pointer->xorBpp,
                                                  context->gdi != nullptr ? &context->gdi->palette : nullptr))
            return FALSE;
        ours->image = image.release();
        return TRUE;
    }

    static void PointerFree(rdpContext*, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        delete ours->image;
        ours->image = nullptr;
    }

    static BOOL PointerSet(rdpContext* context, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        // A pointer without an image leaves the current shape unchanged.
        if (ours->image != nullptr)
            DisplayOf(context).m_observer.PointerChanged(*ours->image, static_cast<int>(pointer->xPos),
                                                         static_cast<int>(pointer->yPos), false);
        return TRUE;
    }
};

bool SessionDisplay::Attach(rdpContext* context)
{
    // Bytes B, G, R, A in memory: the 32-bit words of a QImage in RGB32 form.
    if (!gdi_init(context->instance, PIXEL_FORMAT_BGRA32))
        return false;
    // The picture is made to match the surface's size and is fully marked as changed.
    Resize(static_cast<int>(context->gdi->width), static_cast<int>(context->gdi->height));
    context->update->EndPaint = DisplayCallbacks::EndPaint;
    context->update->DesktopResize = DisplayCallbacks::DesktopResize;
    DisplayCallbacks::RegisterPointer(context);
    return true;
}

void SessionDisplay::Detach(freerdp* instance)
{
    gdi_free(instance);
}

void SessionDisplay::Resize(int width, int height)
{
    std::scoped_lock guard(m_pictureLock);
    // The old contents are dropped, and the whole rectangle is marked changed so the reader
    // redraws everything.
    m_picture = QImage(width, height, QImage::Format_RGB32);
    m_picture.fill(Qt::black);
    m_changes = m_picture.rect();
}

void SessionDisplay::CopyChanges(rdpContext* context)
{
    rdpGdi* gdi = context->gdi;
    if (gdi == nullptr || gdi->primary == nullptr || gdi->suppressOutput)
        return;
    HGDI_WND window = gdi->primary->hdc->hwnd;
    // With nothing invalid, nothing is copied and the observer is not told.
    if (window->invalid->null || window->ninvalid < 1)
        return;
    bool tell = false;
    {
        std::scoped_lock guard(m_pictureLock);
        QRect bounds = m_picture.rect();
        for (INT32 i = 0; i < window->ninvalid; ++i) {
            const GDI_RGN& region = window->cinvalid[i];
            // Regions are clipped to the picture and skipped if they reach past the surface. For
            // example, with an 800x600 picture, the region (790,0,20,10) becomes (790,0,10,10).
            QRect rect = QRect(region.x, region.y, region.w, region.h).intersected(bounds);
            if (rect.isEmpty() || rect.right() >= gdi->width || rect.bottom() >= gdi->height)
                continue;
            for (int row = rect.top(); row <= rect.bottom(); ++row) {
                // Both buffers use 4 bytes per pixel; the source steps by the surface's stride,
                // and the destination uses the picture's own scan lines.
                const BYTE* source = gdi->primary_buffer + static_cast<size_t>(row) * gdi->stride + rect.left() * 4;
                std::memcpy(m_picture.scanLine(row) + rect.left() * 4, source, static_cast<size_t>(rect.width()) * 4);
            }
            m_changes |= rect;
        }
        // Only the first change since the last TakeChanges tells the observer, and it does so
        // after the lock is released.
        tell = !m_changes.isEmpty() && !m_changeTold;
        m_changeTold = m_changeTold || tell;
    }
    if (tell)
        m_observer.PictureChanged();
}

QRect SessionDisplay::TakeChanges(QSize& desktopSize)
{
    std::scoped_lock guard(m_pictureLock);
    QRect changes = m_changes;
    m_changes = QRect();
    // Resetting this lets the next painting tell the observer again.
    m_changeTold = false;
    desktopSize = m_picture.size();
    return changes;
}
