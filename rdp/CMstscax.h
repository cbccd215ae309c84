#pragma once

#include "SessionSettings.h"

#include <QString>
#include <QWidget>

#include <string>

// The remote desktop control that both remote desktop windows drive: Connect with a session's
// settings, Disconnect, Connected, the start of remote programs, and the connection events. It is the
// window that shows the session. Events are signals on the window's thread.
class CMstscax : public QWidget
{
    Q_OBJECT
public:
    explicit CMstscax(QWidget* parent = nullptr) : QWidget(parent) {}

    // Starts connecting with these settings; false when the call itself fails. The outcome comes as
    // OnConnected or OnDisconnected. A reconnect is a Connect with the same settings again.
    virtual bool Connect(const SessionSettings& settings) = 0;
    // Ends the session; OnDisconnected follows with reason 1.
    virtual void Disconnect() = 0;
    // Non-zero while a session is up; may be read from any thread.
    virtual int Connected() const = 0;

    // Remote-application mode: starts a program in the connected session; false when the request could
    // not be sent. The server's answer comes as OnRemoteProgramResult. The expand flags let the server
    // replace %NAME% references.
    virtual bool ServerStartProgram(const std::u16string& executablePath, const std::u16string& filePath,
                                    const std::u16string& workingDirectory, bool expandWorkingDirectory,
                                    const std::u16string& arguments, bool expandArguments) = 0;

signals:
    void OnConnected();
    void OnDisconnected(int reason);
    void OnRemoteProgramResult(const QString& program, int result, bool isExecutable);
    void OnRemoteProgramDisplayed(bool displayed, unsigned displayInformation);
};
