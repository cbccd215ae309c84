#pragma once

#include "FreeRdpSession.h"
#include "rdp/CMstscax.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The remote desktop control on the FreeRDP client library. Its properties are kept as they are put;
// Connect makes one session of them, which runs on a thread of its own. The window shows the remote
// desktop scaled to its size and sends the keyboard and the mouse.
class FreeRdpControl : public CMstscax, private FreeRdpSession::Observer
{
    Q_OBJECT
public:
    explicit FreeRdpControl(QWidget* parent = nullptr);
    ~FreeRdpControl() override;

    // Once per process, before the first control: the library's start-up choices.
    static void InitializeLibrary();

    bool PutProperty(int dispid, const RdpValue& value) override { return m_control.PutProperty(dispid, value); }
    std::optional<RdpValue> GetProperty(int dispid) const override;
    RdpDispatch* AdvancedSettings() override { return &m_advanced; }
    RdpNonScriptable* NonScriptable() override { return &m_nonScriptable; }
    RdpSecuredSettings* SecuredSettings() override { return &m_secured; }
    RdpRemoteProgram* RemoteProgram() override { return &m_remoteProgram; }
    bool Connect() override;
    void Disconnect() override;
    int Connected() const override;

    // The settings a Connect now would use.
    SessionSettings SettingsNow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Properties by DISPID: the known ones take a value of their own type, others are refused.
    class PropertyBag : public RdpDispatch
    {
    public:
        explicit PropertyBag(std::map<int, RdpValue> defaults) : m_values(std::move(defaults)) {}
        bool PutProperty(int dispid, const RdpValue& value) override;
        std::optional<RdpValue> GetProperty(int dispid) const override;
        template <typename T>
        T Get(int dispid) const
        {
            return std::get<T>(m_values.at(dispid));
        }

    private:
        std::map<int, RdpValue> m_values;
    };

    // A local folder offered to the session as a drive.
    struct LocalDriveEntry : RdpDrive
    {
        LocalDriveEntry(std::u16string name, std::string path) : name(std::move(name)), path(std::move(path)) {}
        std::u16string Name() const override { return name; }
        void SetRedirectionState(bool on) override { redirected = on; }
        std::u16string name;
        std::string path;
        bool redirected = false;
    };

    // The user's drives, looked up when the collection is asked for.
    struct LocalDriveCollection : RdpDriveCollection
    {
        std::optional<int> DriveCount() const override { return static_cast<int>(drives.size()); }
        RdpDrive* DriveByIndex(int index) override;
        std::vector<std::unique_ptr<LocalDriveEntry>> drives;
    };

    struct NonScriptableSettings : RdpNonScriptable
    {
        void SetRedirectDynamicDevices(bool on) override { dynamicDevices = on; }
        void SetWarnAboutClipboardRedirection(bool) override {} // there is nobody to warn here
        void SetUIParentWindowHandle(uintptr_t window) override { parentWindow = window; }
        void SetRedirectDynamicDrives(bool on) override { dynamicDrives = on; }
        RdpDriveCollection* DriveCollection() override;
        bool dynamicDevices = false;
        bool dynamicDrives = false;
        uintptr_t parentWindow = 0;
        LocalDriveCollection drives;
    };

    struct SecuredValues : RdpSecuredSettings
    {
        void SetKeyboardHookMode(int mode) override { keyboardHookMode = mode; }
        void SetStartProgram(const std::u16string& program) override { startProgram = program; }
        int keyboardHookMode = 2;
        std::u16string startProgram;
    };

    struct RemoteProgramValues : RdpRemoteProgram
    {
        void SetRemoteProgramMode(bool on) override { remoteProgramMode = on; }
        bool remoteProgramMode = false;
    };

    // FreeRdpSession::Observer, on the session's threads: each passes on to the window's thread.
    void SessionConnected() override;
    void SessionEnded(int reason) override;
    void PictureChanged() override;
    void RemoteClipboardText(const std::u16string& text) override;
    void PointerChanged(const QImage& image, int hotX, int hotY, bool arrow) override;

    void OnSessionEnded(int reason);
    void OnPictureChanged();
    void OnLocalClipboardChanged();
    // Where a point of the window lies on the remote desktop.
    QPoint RemotePoint(const QPointF& local) const;
    void SendButton(Qt::MouseButton button, bool down, const QPointF& position);
    void ReleasePressedKeys();

    PropertyBag m_control;
    PropertyBag m_advanced;
    NonScriptableSettings m_nonScriptable;
    SecuredValues m_secured;
    RemoteProgramValues m_remoteProgram;

    std::unique_ptr<FreeRdpSession> m_session;
    // Counts the sessions, so that what an ended session still reports is not taken for the next one's.
    std::atomic<int> m_generation{0};
    std::atomic<int> m_connected{0};
    QSize m_desktopSize;
    std::set<uint32_t> m_pressedKeys;
    bool m_settingClipboard = false;
};
