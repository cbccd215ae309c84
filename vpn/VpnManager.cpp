#include "VpnManager.h"

#include "EngineConfiguration.h"
#include "common/CommandLine.h"
#include "common/HostFolder.h"
#include "platform/PrivateFiles.h"

#include "platform/SocketOwners.h"

#include <QHostAddress>
#include <QLoggingCategory>

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcVpn, "orvanta.vpn")

constexpr const char* kPidFileName = "orvanta-sslvpn.pid";
constexpr const char* kPasswordFilePrefix = "management-";
constexpr const char* kPasswordFileSuffix = ".pwd";

// Why the portal's values cannot start the engine, or nothing when they can.
const char* RefusalOf(const std::string& entry, const std::string& user, const std::string& passwd,
                      const std::string& extra)
{
    if (!EngineConfiguration::IsValidEntry(entry))
        return "the entry is not a server name with an optional port";
    if (EngineConfiguration::HasControlCharacters(user) || EngineConfiguration::HasControlCharacters(passwd))
        return "the user name or password holds a control character";
    if (!EngineConfiguration::IsAllowedExtra(extra))
        return "the extra options hold an option that is not allowed";
    return nullptr;
}

} // namespace

VpnManager::VpnManager()
    : m_dialogue(ManagementDialogue::Peer{
          [this](const std::string& bytes) {
              if (m_socket)
                  m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
          },
          [this](int state) { OnVpnStateChanged(state); },
          [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }})
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { ConnectManagement(); });
}

VpnManager::~VpnManager()
{
    m_retry.stop();
    ResetManagement();
    ForgetPasswordFile();
}

std::string VpnManager::EngineFolder()
{
    return ModuleDirectory() + "/orvanta_sslvpn";
}

int VpnManager::StartVpn(const std::string& entry, const std::string& user, const std::string& passwd,
                         const std::string& extra)
{
    if (StopVpn() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (const char* refusal = RefusalOf(entry, user, passwd, extra)) {
        qCWarning(lcVpn) << "VPN not started:" << refusal;
        return 0;
    }
    CreateExitEvent();

    std::string server = EngineConfiguration::ServerText(entry);
    std::string managementPassword = EngineConfiguration::MakeManagementPassword();
    m_dialogue.Begin(managementPassword, server, user, passwd);

    // The engine reads the management password from a file only the user can read; it goes as soon as
    // the management connection has used it, and in StopVpn in every case.
    m_passwordFile = platform::WritePrivateFile(kPasswordFilePrefix + std::to_string(getpid()) + kPasswordFileSuffix,
                                                managementPassword + "\n");
    if (m_passwordFile.empty())
        return 0;
    std::string folder = EngineFolder();
    std::string configFolder = folder + "/config/";
    std::string options = EngineConfiguration::Options(folder + "/log/client.log", m_passwordFile, extra);

    // An interactive service, when one listens, starts the engine itself (and edits no configuration).
    if (m_service.Open(EngineConfiguration::kServiceSocket)) {
        if (!m_service.Send(EngineConfiguration::ServiceStartMessage(configFolder, options, managementPassword), 5000)) {
            ForgetPasswordFile();
            return 0;
        }
        return ConnectManagement();
    }

    EngineConfiguration::UpdateRemoteLineInFile(configFolder + "client.ovpn", server);
    platform::StartOptions start;
    start.program = folder + "/bin/orvanta_sslvpn";
    start.workingFolder = configFolder;
    start.discardOutput = true;
    m_engine = platform::StartProcess(SplitCommandLine("openvpn " + options), start);
    if (m_engine == platform::kNoProcess) {
        SignalExitEvent();
        ForgetPasswordFile();
        return 0;
    }
    std::ofstream(platform::RuntimeFilePath(kPidFileName)) << platform::ProcessIdOf(m_engine) << "\n";
    return ConnectManagement();
}

int VpnManager::StopVpn()
{
    int previous = m_dialogue.state();
    m_dialogue.SetState(ManagementDialogue::Stopped);
    SignalExitEvent();
    if (m_engine != platform::kNoProcess) {
        if (!platform::WaitForProcess(m_engine, 2500))
            platform::TerminateProcess(m_engine);
        platform::CloseProcessHandle(m_engine);
        m_engine = platform::kNoProcess;
        platform::RemoveFile(platform::RuntimeFilePath(kPidFileName));
    }
    m_retry.stop();
    ResetManagement();
    ForgetPasswordFile();
    OnVpnStateChanged(ManagementDialogue::Stopped);
    return previous;
}

void VpnManager::RemoveLeftovers()
{
    platform::RemoveOrphanedPrivateFiles(kPasswordFilePrefix, kPasswordFileSuffix);
}

void VpnManager::CreateExitEvent()
{
    // An engine left behind by an earlier run of the program is told to exit, as a waiting engine is
    // told through its exit event elsewhere.
    if (platform::AskRecordedProcessToExit(platform::RuntimeFilePath(kPidFileName), "orvanta_sslvpn"))
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void VpnManager::SignalExitEvent()
{
    if (m_engine != platform::kNoProcess)
        platform::AskProcessToExit(m_engine);
}

void VpnManager::ForgetPasswordFile()
{
    platform::RemoveFile(m_passwordFile);
    m_passwordFile.clear();
}

int VpnManager::ConnectManagement()
{
    m_peerChecked = false;
    m_socket = std::make_unique<QTcpSocket>();
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { OnReadyRead(); });
    QObject::connect(m_socket.get(), &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::ConnectionRefusedError || m_socket->state() != QAbstractSocket::ConnectedState)
            OnConnectFailed();
    });
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, [this] {
        // A closed management connection is not reopened; the state keeps its last value.
        m_dialogue.Reset();
    });
    m_socket->connectToHost(QHostAddress::LocalHost, EngineConfiguration::kManagementPort);
    return 1;
}

void VpnManager::OnConnectFailed()
{
    // The engine is not listening yet: try again in a second, without blocking the window.
    if (!m_socket)
        return;
    m_socket->abort();
    m_retry.start();
}

bool VpnManager::PeerIsOurEngine() const
{
    uint16_t clientPort = m_socket->localPort();
    if (m_engine != platform::kNoProcess)
        return platform::LoopbackServerIsProcess(EngineConfiguration::kManagementPort, clientPort,
                                                 platform::ProcessIdOf(m_engine));
    // Started by the service, the engine runs as the system's administrator: nobody else can hold a
    // socket of that user.
    std::optional<uint32_t> owner = platform::LoopbackServerOwner(EngineConfiguration::kManagementPort, clientPort);
    return owner && *owner == 0;
}

void VpnManager::OnReadyRead()
{
    // Nothing is said before the other end has proved to be the engine this client started: a program
    // that took the port first would otherwise learn the management password and the credentials.
    if (!m_peerChecked && m_socket) {
        if (!PeerIsOurEngine()) {
            qCWarning(lcVpn) << "the management port" << EngineConfiguration::kManagementPort
                             << "is held by a program that is not the VPN engine; not answering it";
            m_socket->disconnect();
            OnConnectFailed();
            return;
        }
        m_peerChecked = true;
    }
    while (m_socket && m_socket->bytesAvailable() > 0) {
        size_t free = 0;
        char* space = m_dialogue.ReceiveSpace(free);
        qint64 n = m_socket->read(space, static_cast<qint64>(free));
        if (n <= 0)
            break;
        m_dialogue.Received(static_cast<size_t>(n));
    }
    if (!m_dialogue.PasswordPending())
        ForgetPasswordFile();
}

void VpnManager::ResetManagement()
{
    m_dialogue.Reset();
    m_service.Close();
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
}
