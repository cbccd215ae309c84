#pragma once

#include "RdpValue.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

// An object whose properties are put and read by dispatch identifier (Dispids.h).
class RdpDispatch
{
public:
    virtual ~RdpDispatch() = default;
    // False when the object refuses the put (a property it does not have, or a value of another type):
    // the error a dispatch call raises.
    virtual bool PutProperty(int dispid, const RdpValue& value) = 0;
    // Nothing for a property the object does not have.
    virtual std::optional<RdpValue> GetProperty(int dispid) const = 0;
};

// One local drive the session may see, named as the session shows it.
class RdpDrive
{
public:
    virtual ~RdpDrive() = default;
    virtual std::u16string Name() const = 0;
    virtual void SetRedirectionState(bool redirected) = 0;
};

// The local drives the control knows of.
class RdpDriveCollection
{
public:
    virtual ~RdpDriveCollection() = default;
    // Nothing when the count cannot be told.
    virtual std::optional<int> DriveCount() const = 0;
    // Null for an index that holds no drive.
    virtual RdpDrive* DriveByIndex(int index) = 0;
};

// The settings no page script may reach.
class RdpNonScriptable
{
public:
    virtual ~RdpNonScriptable() = default;
    virtual void SetRedirectDynamicDevices(bool redirect) = 0;
    virtual void SetWarnAboutClipboardRedirection(bool warn) = 0;
    virtual void SetUIParentWindowHandle(uintptr_t window) = 0;
    virtual void SetRedirectDynamicDrives(bool redirect) = 0;
    // Null when there is none.
    virtual RdpDriveCollection* DriveCollection() = 0;
};

class RdpSecuredSettings
{
public:
    virtual ~RdpSecuredSettings() = default;
    // 0: key combinations act on the local computer.
    virtual void SetKeyboardHookMode(int mode) = 0;
    // The program the server starts instead of the desktop shell, with its arguments.
    virtual void SetStartProgram(const std::u16string& program) = 0;
};

class RdpRemoteProgram
{
public:
    virtual ~RdpRemoteProgram() = default;
    // On: remote programs appear as windows of their own instead of a desktop.
    virtual void SetRemoteProgramMode(bool on) = 0;
    // Starts a program in the connected session; false when the request could not be sent. The server's
    // answer comes as OnRemoteProgramResult. The expand flags let the server replace %NAME% references.
    virtual bool ServerStartProgram(const std::u16string& executablePath, const std::u16string& filePath,
                                    const std::u16string& workingDirectory, bool expandWorkingDirectory,
                                    const std::u16string& arguments, bool expandArguments) = 0;
};

// The remote desktop control that both remote desktop windows drive: its properties and those of its
// settings objects, Connect and Disconnect, and the connection events. It is the window that shows the
// session. Events are signals on the window's thread.
class CMstscax : public QWidget, public RdpDispatch
{
    Q_OBJECT
public:
    explicit CMstscax(QWidget* parent = nullptr) : QWidget(parent) {}

    // The advanced settings (DISPID 507); null when the control has none.
    virtual RdpDispatch* AdvancedSettings() = 0;
    // The non-scriptable settings; null when the control has none.
    virtual RdpNonScriptable* NonScriptable() = 0;
    // The secured settings (DISPID 102) and the remote program (DISPID 604); null when absent.
    virtual RdpSecuredSettings* SecuredSettings() = 0;
    virtual RdpRemoteProgram* RemoteProgram() = 0;

    // Starts connecting with the properties as they are now; false when the call itself fails. The
    // outcome comes as OnConnected or OnDisconnected.
    virtual bool Connect() = 0;
    // Ends the session; OnDisconnected follows with reason 1.
    virtual void Disconnect() = 0;
    // Non-zero while a session is up; may be read from any thread.
    virtual int Connected() const = 0;

signals:
    void OnConnected();
    void OnDisconnected(int reason);
    void OnRemoteProgramResult(const QString& program, int result, bool isExecutable);
    void OnRemoteProgramDisplayed(bool displayed, unsigned displayInformation);
};
