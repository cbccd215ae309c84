#include "VpnManager.h"

#include "EngineConfiguration.h"
#include "common/CommandLine.h"
#include "common/HostFolder.h"
#include "platform/PrivateFiles.h"

#include "platform/ServiceSocket.h"
#include "platform/SocketOwners.h"
#include "platform/UserFolders.h"

#include <QLoggingCategory>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcVpn, "orvanta.vpn", QtWarningMsg)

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

// The end of the engine's log, where it says why it stopped.
std::string LogTail(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::streamoff start = std::max<std::streamoff>(0, size - 16384);
    in.seekg(start);
    std::string tail(static_cast<size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail;
}

// True when the engine's log says it was not allowed to make its tun device.
bool TellsOfMissingTunRights(const std::string& log)
{
    return log.find("Cannot open TUN/TAP dev") != std::string::npos ||
           log.find("TUNSETIFF") != std::string::npos;
}

} // namespace

VpnManager::VpnManager(QObject* parent)
    : QObject(parent),
      m_dialogue(ManagementDialogue::Peer{[this](const std::string& bytes) {
                                              if (m_socket)
                                                  m_socket->write(bytes.data(),
                                                                  static_cast<qint64>(bytes.size()));
                                          },
                                          [this](int state) {
                                              qCDebug(lcVpn) << "state" << state;
                                              emit StateChanged(state);
                                          },
                                          [this](int milliseconds, std::function<void()> resume) {
                                              QTimer::singleShot(milliseconds, this, std::move(resume));
                                          }})
{
    // The engine opens its management port soon after it starts: ask often, it costs nothing.
    m_retry.setSingleShot(true);
    m_retry.setInterval(50);
    connect(&m_retry, &QTimer::timeout, this, [this] { ConnectManagement(); });
    m_stopDeadline.setSingleShot(true);
    connect(&m_stopDeadline, &QTimer::timeout, this, &VpnManager::EngineStopped);
}

VpnManager::~VpnManager()
{
    // Whoever listens may be gone already.
    blockSignals(true);
    StopVpnNow();
}

std::string VpnManager::EngineFolder()
{
    return StateDirectory() + "/orvanta_sslvpn";
}

std::string VpnManager::EngineProgram()
{
    return ModuleDirectory() + "/orvanta_sslvpn/bin/orvanta_sslvpn";
}

void VpnManager::PrepareEngineFolder()
{
    // Installed for many users, the engine's configuration starts as the installed one, in the user's
    // own state folder, where its remote line can be rewritten and its log written.
    const std::string installed = ModuleDirectory() + "/orvanta_sslvpn";
    const std::string own = EngineFolder();
    if (own == installed) return;
    platform::MakeFolders(own + "/config");
    platform::MakeFolders(own + "/log");
    platform::CopyFileIfMissing(installed + "/config/client.ovpn", own + "/config/client.ovpn");
}

void VpnManager::StartVpn(const std::string& entry, const std::string& user, Secret passwd, const std::string& extra,
                          std::function<void(int)> finished)
{
    // One request, shared by the waits below: its password is never copied.
    auto request = std::make_shared<Request>(Request{entry, user, std::move(passwd), extra});
    StopVpn([this, request, finished, generation = m_generation + 1](int previous) {
        // A VPN that was up or on its way gets a moment before the new engine starts.
        QTimer::singleShot(previous != 0 ? 1500 : 0, this, [this, request, finished, generation] {
            ContinueStart(request, generation, finished);
        });
    });
}

void VpnManager::ContinueStart(const std::shared_ptr<Request>& request, int generation,
                               const std::function<void(int)>& finished)
{
    auto tell = [&finished](int result) {
        if (finished) finished(result);
    };
    if (generation != m_generation) return tell(0); // another start or stop came meanwhile
    if (const char* refusal = RefusalOf(request->entry, request->user, request->passwd.text(), request->extra)) {
        qCWarning(lcVpn) << "VPN not started:" << refusal;
        return tell(0);
    }
    // An engine left behind by an earlier run of the program is told to exit, as a waiting engine is
    // told through its exit event elsewhere, and given half a second.
    bool askedLeftover =
        platform::AskRecordedProcessToExit(platform::RuntimeFilePath(kPidFileName), "orvanta_sslvpn");
    QTimer::singleShot(askedLeftover ? 500 : 0, this, [this, request, generation, finished] {
        int started = generation == m_generation ? StartEngine(*request) : 0;
        if (finished) finished(started);
    });
}

int VpnManager::StartEngine(const Request& request)
{
    std::string server = EngineConfiguration::ServerText(request.entry);
    std::string managementPassword = EngineConfiguration::MakeManagementPassword();
    m_dialogue.Begin(managementPassword, server, request.user, request.passwd.text());
    PrepareEngineFolder();
    std::string logPath = EngineFolder() + "/log/client.log";

    // The VPN service, when one listens, starts the engine as the administrator with the installed
    // configuration; the server reaches the engine through the management conversation, not the file.
    const std::string serviceSocket = EngineConfiguration::ServiceSocketPath();
    if (m_service.Open(serviceSocket)) {
        m_managementSocket = EngineConfiguration::ServiceManagementSocket(serviceSocket, platform::CurrentUser());
        return StartThroughService(logPath, managementPassword, request.extra);
    }
    m_managementSocket = platform::RuntimeFilePath(EngineConfiguration::kManagementSocketName);

    // The engine reads the management password from a file only the user can read; it goes as soon as
    // the management connection has used it, and in StopVpn in every case.
    m_passwordFile = platform::WritePrivateFile(
        kPasswordFilePrefix + std::to_string(getpid()) + kPasswordFileSuffix, managementPassword + "\n");
    if (m_passwordFile.empty()) {
        qCWarning(lcVpn) << "the management password file could not be written";
        return 0;
    }
    std::string configFolder = EngineFolder() + "/config/";
    EngineConfiguration::UpdateRemoteLineInFile(configFolder + "client.ovpn", server);
    platform::StartOptions start;
    start.program = EngineProgram();
    start.workingFolder = configFolder;
    start.discardOutput = true;
    m_engine = platform::StartProcess(
        SplitCommandLine("openvpn " +
                         EngineConfiguration::Options(logPath, m_managementSocket, m_passwordFile, request.extra)),
        start);
    if (m_engine == platform::kNoProcess) {
        qCWarning(lcVpn) << "the VPN engine" << start.program.c_str() << "could not be started";
        ForgetPasswordFile();
        return 0;
    }
    std::ofstream(platform::RuntimeFilePath(kPidFileName)) << platform::ProcessIdOf(m_engine) << "\n";
    qCDebug(lcVpn) << "engine started, process" << platform::ProcessIdOf(m_engine);
    WatchEngine();
    return ConnectManagement();
}

int VpnManager::StartThroughService(const std::string& logPath, const std::string& managementPassword,
                                    const std::string& extra)
{
    // The service takes the configuration only from the installed folder, which only the administrator
    // may change; the engine stays up while this channel is open.
    std::string configFolder = ModuleDirectory() + "/orvanta_sslvpn/config/";
    std::string message = EngineConfiguration::ServiceStartMessage(
        configFolder, EngineConfiguration::ServiceOptions(logPath, m_managementSocket, extra), managementPassword);
    if (!m_service.Send(message, 5000)) {
        qCWarning(lcVpn) << "the VPN service did not take the start";
        return 0;
    }
    qCDebug(lcVpn) << "engine started by the VPN service";
    m_serviceReply = std::make_unique<QSocketNotifier>(m_service.descriptor(), QSocketNotifier::Read);
    connect(m_serviceReply.get(), &QSocketNotifier::activated, this, &VpnManager::OnServiceReply);
    return ConnectManagement();
}

void VpnManager::OnServiceReply()
{
    for (;;) {
        std::optional<std::string> reply = m_service.Receive();
        if (!reply) break;
        if (reply->empty()) return;
        if (reply->starts_with("refused") || reply->starts_with("ended"))
            qCWarning(lcVpn) << "the VPN service:" << reply->c_str();
        else
            qCDebug(lcVpn) << "the VPN service:" << reply->c_str();
    }
    // The service ended the engine (or never started it): nothing will listen for the management connection.
    m_serviceReply->setEnabled(false);
    m_serviceReply.release()->deleteLater();
    if (!ManagementConnected()) {
        m_retry.stop();
        if (m_socket) m_socket->abort();
    }
}

void VpnManager::WatchEngine()
{
    m_engineExit =
        std::make_unique<QSocketNotifier>(platform::ExitDescriptor(m_engine), QSocketNotifier::Read);
    connect(m_engineExit.get(), &QSocketNotifier::activated, this, [this] {
        m_engineExit->setEnabled(false);
        if (m_stopping) return EngineStopped();
        std::string log = EngineFolder() + "/log/client.log";
        qCWarning(lcVpn) << "the VPN engine ended on its own; see" << log.c_str();
        if (TellsOfMissingTunRights(LogTail(log)))
            qCWarning(lcVpn) << "the VPN engine could not create its tun device: without root rights the VPN"
                                " needs the VPN service orvanta-vpnservice (see README, \"Install\")";
    });
}

void VpnManager::BeginStop()
{
    ++m_generation;
    m_dialogue.SetState(ManagementDialogue::Stopped);
    // Nothing the engine says from now on changes the state.
    m_retry.stop();
    ResetManagement();
    ForgetPasswordFile();
}

void VpnManager::StopVpn(std::function<void(int)> finished)
{
    int previous = State();
    BeginStop();
    if (m_engine == platform::kNoProcess && !m_finishStop) return FinishStop(previous, finished);

    // A stop already under way ends for both callers.
    std::function<void()> earlier = std::move(m_finishStop);
    m_finishStop = [this, previous, finished, earlier] {
        if (earlier) earlier();
        FinishStop(previous, finished);
    };
    if (m_stopping) return;
    // The engine is asked to exit and has 2.5 s to do so; then it is ended.
    m_stopping = true;
    platform::AskProcessToExit(m_engine);
    if (!m_engineExit) WatchEngine();
    m_engineExit->setEnabled(true);
    m_stopDeadline.start(2500);
}

void VpnManager::EngineStopped()
{
    if (!m_stopping) return;
    m_stopDeadline.stop();
    if (!platform::WaitForProcess(m_engine, 0)) {
        qCWarning(lcVpn) << "the VPN engine did not exit in time and was ended";
        platform::TerminateProcess(m_engine);
        platform::WaitForProcess(m_engine, 1000);
    }
    ForgetEngine();
    std::function<void()> finish = std::move(m_finishStop);
    m_finishStop = nullptr;
    if (finish) finish();
}

int VpnManager::StopVpnNow()
{
    int previous = State();
    BeginStop();
    if (m_engine != platform::kNoProcess) {
        platform::AskProcessToExit(m_engine);
        if (!platform::WaitForProcess(m_engine, 500)) platform::TerminateProcess(m_engine);
        m_stopping = true;
        EngineStopped(); // ends a stop under way too
    }
    m_stopping = false;
    emit StateChanged(ManagementDialogue::Stopped);
    return previous;
}

void VpnManager::FinishStop(int previous, const std::function<void(int)>& finished)
{
    m_stopping = false;
    qCDebug(lcVpn) << "stopped; state before" << previous;
    emit StateChanged(ManagementDialogue::Stopped);
    if (finished) finished(previous);
}

void VpnManager::ForgetEngine()
{
    // The notifier may be the one whose signal runs now: it goes once that has returned.
    if (m_engineExit) {
        m_engineExit->setEnabled(false);
        m_engineExit.release()->deleteLater();
    }
    platform::CloseProcessHandle(m_engine);
    m_engine = platform::kNoProcess;
    platform::RemoveFile(platform::RuntimeFilePath(kPidFileName));
}

void VpnManager::RemoveLeftovers()
{
    platform::RemoveOrphanedPrivateFiles(kPasswordFilePrefix, kPasswordFileSuffix);
}

void VpnManager::ForgetPasswordFile()
{
    platform::RemoveFile(m_passwordFile);
    m_passwordFile.clear();
}

int VpnManager::ConnectManagement()
{
    m_peerChecked = false;
    m_socket = std::make_unique<QLocalSocket>();
    QObject::connect(m_socket.get(), &QLocalSocket::readyRead, this, [this] { OnReadyRead(); });
    QObject::connect(m_socket.get(), &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            OnConnectFailed();
    });
    QObject::connect(m_socket.get(), &QLocalSocket::disconnected, this, [this] {
        // A closed management connection is not reopened; the state keeps its last value.
        if (m_peerChecked) qCWarning(lcVpn) << "the management connection to the VPN engine was lost";
        m_dialogue.Reset();
    });
    m_socket->connectToServer(QString::fromStdString(m_managementSocket));
    return 1;
}

void VpnManager::OnConnectFailed()
{
    // The engine is not listening yet: try again shortly, without blocking the window.
    if (!m_socket) return;
    m_socket->abort();
    m_retry.start();
}

bool VpnManager::PeerIsOurEngine() const
{
    std::optional<platform::UserIdentity> peer = platform::PeerIdentityOf(static_cast<int>(m_socket->socketDescriptor()));
    if (!peer) return false;
    if (m_engine != platform::kNoProcess) return peer->process == platform::ProcessIdOf(m_engine);
    // Started by the service, the engine runs as the system's administrator in a folder only the
    // administrator may change, at this user's own socket.
    return peer->user == 0;
}

void VpnManager::OnReadyRead()
{
    // Nothing is said before the other end has proved to be the engine this client started: a program
    // that took the port first would otherwise learn the management password and the credentials.
    if (!m_peerChecked && m_socket) {
        if (!PeerIsOurEngine()) {
            qCWarning(lcVpn) << "the management socket" << m_managementSocket.c_str()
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
        if (n <= 0) break;
        m_dialogue.Received(static_cast<size_t>(n));
    }
    if (!m_dialogue.PasswordPending()) ForgetPasswordFile();
}

void VpnManager::ResetManagement()
{
    m_dialogue.Reset();
    // Closing the channel is what ends an engine the service started.
    if (m_serviceReply) {
        m_serviceReply->setEnabled(false);
        m_serviceReply.release()->deleteLater();
    }
    m_service.Close();
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
}
