#pragma once

#include "FreeRdpSession.h"
#include "RemoteProgramWindow.h"
#include "SessionView.h"
#include "rdp/CMstscax.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The remote desktop control on the FreeRDP client library. Its properties are kept as they are put;
// Connect makes one session of them, which runs on a thread of its own. The window shows the remote
// desktop scaled to its size and sends the keyboard and the mouse. In remote-application mode every
// window of the remote programs is a window of the local desktop instead.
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
        explicit RemoteProgramValues(FreeRdpControl& control) : control(control) {}
        void SetRemoteProgramMode(bool on) override { remoteProgramMode = on; }
        bool ServerStartProgram(const std::u16string& executablePath, const std::u16string& filePath,
                                const std::u16string& workingDirectory, bool expandWorkingDirectory,
                                const std::u16string& arguments, bool expandArguments) override;
        FreeRdpControl& control;
        bool remoteProgramMode = false;
    };

    // FreeRdpSession::Observer, on the session's threads: each passes on to the window's thread.
    void SessionConnected() override;
    void SessionEnded(int reason) override;
    void PictureChanged() override;
    void RemoteClipboardText(const std::u16string& text) override;
    void PointerChanged(const QImage& image, int hotX, int hotY, bool arrow) override;
    void RemoteProgramResult(const std::u16string& program, int result) override;
    void RemoteWindowChanged(const RemoteWindowState& window) override;
    void RemoteWindowDeleted(uint32_t id) override;
    void RemoteWindowIcon(uint32_t id, const QImage& icon) override;
    void RemoteWindowMoveSize(uint32_t id, bool start, int type, int x, int y) override;
    void RemoteDesktopShown(bool shown) override;
    // Runs `call` on the window's thread, unless the session that asked has ended by then.
    template <typename Call>
    void OnWindowThread(Call call);

    void OnSessionEnded(int reason);
    void OnPictureChanged();
    void OnLocalClipboardChanged();
    void OnRemoteWindowChanged(const RemoteWindowState& state);
    void OnRemoteDesktopShown(bool shown);
    void CloseRemoteWindows();
    // Every view of the session: the control's own, the remote programs' windows and the desktop's.
    template <typename Visit>
    void ForEachView(Visit visit);

    PropertyBag m_control;
    PropertyBag m_advanced;
    NonScriptableSettings m_nonScriptable;
    SecuredValues m_secured;
    RemoteProgramValues m_remoteProgram;

    std::unique_ptr<FreeRdpSession> m_session;
    SessionView* m_view;
    // Remote-application mode: the programs' windows, and the desktop a log-on screen is shown on.
    std::map<uint32_t, std::unique_ptr<RemoteProgramWindow>> m_windows;
    std::unique_ptr<SessionView> m_desktopWindow;
    QPoint m_origin; // where the session's desktop starts on the local screen
    bool m_programDisplayed = false;
    // Counts the sessions, so that what an ended session still reports is not taken for the next one's.
    std::atomic<int> m_generation{0};
    std::atomic<int> m_connected{0};
    bool m_settingClipboard = false;
};
