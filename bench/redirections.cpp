// What travels between the desktops, OrvantaClient against xfreerdp3 in the same run and against the same
// xrdp desktop session (PipeWire with xrdp's sink in it, a local PulseAudio with a null sink here):
// - sound: from the moment a tone is started in the session until it is heard here (the local sink's
//   monitor read live), and the client's CPU while a tone plays;
// - clipboard: a text of 1 MB and of 256 kB, a picture of 1920 x 1080 and of 800 x 600, copied on one
//   side until a program on the other side pastes it whole, both ways (xrdp 0.9 does not always hand the
//   large ones out of its side: the smaller ones give figures where it does not);
// - resize: a whole desktop's window made smaller, until its picture fills the new size (both scale the
//   remote picture to the window: smart sizing).
//
//   build/bench/bench_redirections [runs]     (as root: the xrdp fixture makes its user and sessions)
//   BENCH_ONLY=orvanta or BENCH_ONLY=xfreerdp measures one client alone.
#include "Timing.h"
#include "fixtures/CommandOutput.h"
#include "fixtures/LocalSoundServer.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/XrdpServer.h"

#include "fixtures/X11Windows.h" // after the fixtures that include system headers X11 would spoil

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using bench::Clock;
using bench::Median;
using bench::MsSince;

// Polls every 10 ms: each look runs a program in the session.
template <typename Done>
double TimeUntil(Done done, int seconds)
{
    return bench::TimeUntil(done, seconds, 10);
}

// Seconds since the epoch, as `date +%s.%N` gives them.
double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// CPU time (user and system) a process has used, in milliseconds.
double CpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
        if (i == 15)
            break;
    }
    return ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The local sink's output read live: the moment the first loud 10 ms arrived after `Arm`.
class Listener
{
public:
    explicit Listener(const LocalSoundServer& sound)
    {
        std::string command = "PULSE_SERVER=" + sound.Address() +
                              " exec parec --device=orvsink.monitor --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10";
        m_pipe = popen(command.c_str(), "r");
        m_reader = std::thread([this] { Read(); });
    }
    ~Listener()
    {
        m_stop = true;
        if (m_pipe != nullptr)
            std::system("pkill -f 'parec --device=orvsink.monitor' >/dev/null 2>&1");
        m_reader.join();
        if (m_pipe != nullptr)
            pclose(m_pipe);
    }
    void Arm()
    {
        m_heard = false;
        m_armed = true;
    }
    // The time the sound came, once it has.
    bool Heard(Clock::time_point& when) const
    {
        if (!m_heard)
            return false;
        when = Clock::time_point(Clock::duration(m_when.load()));
        return true;
    }

private:
    void Read()
    {
        std::vector<int16_t> block(441);
        while (!m_stop && m_pipe != nullptr && fread(block.data(), sizeof(int16_t), block.size(), m_pipe) == block.size()) {
            double power = 0;
            for (int16_t sample : block)
                power += double(sample) * sample;
            if (m_armed && !m_heard && std::sqrt(power / block.size()) > 1000) {
                m_when = Clock::now().time_since_epoch().count();
                m_heard = true;
                m_armed = false;
            }
        }
    }

    FILE* m_pipe = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_stop{false}, m_armed{false}, m_heard{false};
    std::atomic<Clock::rep> m_when{0};
};

using Figures = std::map<std::string, std::vector<double>>;

// One piece of clipboard data carried both ways: the file it is made from, its type on the clipboard here
// and there, and the command that tells whether a paste got it whole (its output is compared with what the
// same command gives on the file).
struct Carried
{
    std::string name;
    std::string file, remoteFile; // put on the clipboard here, and there
    std::string localType, remoteType;
    std::string check;
    bool large;
};

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    DesktopEnvironment desktop;
    LocalSoundServer sound;
    if (!desktop.ready() || !sound.ready()) {
        std::fprintf(stderr, "no virtual display or sound server\n%s\n", sound.Log().c_str());
        return 1;
    }
    if (access("/usr/bin/xfreerdp3", X_OK) != 0) {
        std::fprintf(stderr, "xfreerdp3 is missing: scripts/deps --bench installs it\n");
        return 1;
    }
    X11Windows windows(desktop.display());
    std::string local = "export DISPLAY=" + desktop.display() + "; ";
    std::filesystem::path work = std::filesystem::temp_directory_path() / ("orv-bench-redir-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    chmod(work.c_str(), 0755);
    // The data: a tone of 0.3 s, texts of 1 MB and 256 kB, pictures of 1920 x 1080 and 800 x 600.
    std::string tone = (work / "tone.wav").string();
    OutputOf("python3 -c \"import math, struct, wave; w = wave.open('" + tone + "', 'wb'); w.setnchannels(1); "
             "w.setsampwidth(2); w.setframerate(44100); w.writeframes(b''.join(struct.pack('<h', int(12000 * "
             "math.sin(2 * math.pi * 880 * i / 44100))) for i in range(13230)))\"");
    const std::string textCheck = "tr -d '\\r\\0' | md5sum", pictureCheck = "{ identify -format '%w %h' - 2>/dev/null; true; }";
    std::vector<Carried> carried;
    for (auto [name, bytes] : {std::pair("text_1mb", 1 << 20), std::pair("text_256kb", 1 << 18)}) {
        std::string file = (work / (std::string(name) + ".txt")).string();
        OutputOf("python3 -c \"import random; random.seed(7); open('" + file + "', 'w').write(''.join(random.choice("
                 "'abcdefghijklmnopqrstuvwxyz ') if i % 80 else '\\n' for i in range(1, " + std::to_string(bytes) + ")) + 'x')\"");
        carried.push_back({name, file, file, "UTF8_STRING", "UTF8_STRING", textCheck, bytes > (1 << 18)});
    }
    for (auto [name, size] : {std::pair("picture_1080p", "1920x1080"), std::pair("picture_800x600", "800x600")}) {
        std::string png = (work / (std::string(name) + ".png")).string();
        std::string bmp = (work / (std::string(name) + ".bmp")).string();
        OutputOf("convert -size " + std::string(size) + " gradient:'#204080'-'#c08020' " + png + " && convert " + png + " bmp3:" + bmp);
        carried.push_back({name, png, bmp, "image/png", "image/bmp", pictureCheck, std::string(size) == "1920x1080"});
    }
    OutputOf("chmod -R a+rX " + work.string());

    std::vector<std::string> base = {"env", "DISPLAY=" + desktop.display(), "PULSE_SERVER=" + sound.Address(), "QT_LOGGING_RULES=orvanta.*=true"};
    auto commandOf = [](const std::string& client, const XrdpServer& server) -> std::vector<std::string> {
        if (client == "orvanta")
            return {ORVANTA_CLIENT_PROGRAM, "/v:127.0.0.1", "/port:" + std::to_string(server.port()),
                    "/u:" + server.user(), "/p:" + server.password(), "/t:Bench client", "/w:0", "/h:0", "/cliprdr:1"};
        return {"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server.port()), "/u:" + server.user(),
                "/p:" + server.password(), "/sec:tls", "/cert:ignore", "/sound:sys:pulse", "+clipboard", "/smart-sizing",
                "/t:Bench client", "/size:1024x768"};
    };
    std::map<std::string, Figures> figures;
    for (const char* name : {"orvanta", "xfreerdp"}) {
        if (getenv("BENCH_ONLY") && std::string(getenv("BENCH_ONLY")) != name)
            continue;
        // A server of its own for each client: the same fresh start for both.
        XrdpServer::Options options;
        options.sound = true;
        XrdpServer server(options);
        if (!server.ready()) {
            std::fprintf(stderr, "xrdp did not start: %s%s\n%s\n", server.Unavailable().c_str(), server.Error().c_str(),
                         server.Diagnosis().c_str());
            return 1;
        }
        std::vector<std::string> command = base;
        for (const std::string& argument : commandOf(name, server))
            command.push_back(argument);
        ProcessGroup process(command, (work / (std::string(name) + ".log")).string());
        Window window = 0;
        if (TimeUntil([&] { return (window = windows.Find("Bench client")) != 0; }, 30) < 0) {
            std::fprintf(stderr, "%s: no window\n%s", name, FileText(work / (std::string(name) + ".log")).c_str());
            return 1;
        }
        if (TimeUntil([&] { return server.RunInSession("pw-cli ls Node").value_or("").find("xrdp-sink") != std::string::npos; }, 30) < 0) {
            std::fprintf(stderr, "%s: no sound in the session\n%s", name, server.RunInSession("pw-cli ls Node").value_or("-").c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the channels settle
        Figures& f = figures[name];
        Listener listener(sound);
        // Copies `c` on one side (both clipboards emptied before) until a paste on the other gets it whole.
        auto carry = [&](const Carried& c, bool toThere) {
            std::string expected = OutputOf(c.check + " < " + c.file).value_or("?");
            OutputOf(local + "printf '' | xclip -selection clipboard -i >/dev/null 2>&1");
            server.RunInSession("printf '' | xclip -selection clipboard -i >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string put = "xclip -selection clipboard -t " + (toThere ? c.localType : c.remoteType) + " -i ";
            std::string paste = "timeout 5 xclip -o -selection clipboard -t " + (toThere ? c.remoteType : c.localType) + " | " + c.check;
            if (toThere)
                OutputOf(local + put + c.file + " >/dev/null 2>&1");
            else
                server.RunInSession(put + c.remoteFile + " >/dev/null 2>&1");
            Clock::time_point copied = Clock::now();
            std::string seen;
            bool whole = TimeUntil([&] {
                seen = toThere ? server.RunInSession(paste).value_or("") : OutputOf(local + paste, false).value_or("");
                // A picture read from a BMP with bytes after its end describes itself more than once.
                return !expected.empty() && seen.rfind(expected, 0) == 0;
            }, 20) >= 0;
            std::string figure = c.name + (toThere ? "_here_to_there_ms" : "_there_to_here_ms");
            f[figure];
            if (whole)
                f[figure].push_back(MsSince(copied));
            else
                std::fprintf(stderr, "%s: %s never arrived whole (last paste: %s) %s\n", name, figure.c_str(), seen.c_str(), (toThere ? server.RunInSession("xclip -o -selection clipboard -t TARGETS; timeout 5 xclip -o -selection clipboard -t " + c.remoteType + " | wc -c") : OutputOf(local + "xclip -o -selection clipboard -t TARGETS; timeout 5 xclip -o -selection clipboard -t " + c.localType + " | wc -c")).value_or("-").c_str());
        };
        for (int run = 0; run < runs; ++run) {
            // Sound: start to heard, and CPU while a tone plays.
            listener.Arm();
            double cpuBefore = CpuMs(process.pid());
            Clock::time_point started = Clock::now();
            // The moment the session starts the player, on the wall clock both sides share.
            std::string startedThere = server.RunInSession("date +%s.%N; pw-play --target xrdp-sink " + tone).value_or("");
            Clock::time_point heard;
            if (TimeUntil([&] { return listener.Heard(heard); }, 3) >= 0 && !startedThere.empty()) {
                double heardWall = WallSeconds() - std::chrono::duration<double>(Clock::now() - heard).count();
                f["sound_latency_ms"].push_back((heardWall - std::stod(startedThere)) * 1000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            f["sound_cpu_percent"].push_back((CpuMs(process.pid()) - cpuBefore) * 100 / MsSince(started));

            // Each piece of data here to there, and the smaller ones back.
            for (const Carried& c : carried)
                carry(c, true);
            for (const Carried& c : carried)
                if (!c.large)
                    carry(c, false);
        }
        // The large ones from there once, last: when xrdp fails one, its clipboard stays stuck.
        for (const Carried& c : carried)
            if (c.large)
                carry(c, false);

        // Resize: smaller each run, until the window's far corner shows the remote picture scaled in.
        server.RunInSession("xsetroot -solid '#30c030'");
        windows.Unmaximise(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        f["resize_to_picture_ms"];
        for (int run = 0; run < runs; ++run) {
            int width = 900 - 40 * run, height = 640 - 30 * run;
            Clock::time_point resized = Clock::now();
            Spawn({"xdotool", "windowsize", std::to_string(window), std::to_string(width), std::to_string(height)});
            double ms = TimeUntil([&] {
                auto [w, h] = windows.SizeOf(window);
                return w == width && h == height && windows.ShareOfColour(window, w - 20, h - 20, 10, 0x30c030) > 0.9;
            }, 10);
            if (ms >= 0)
                f["resize_to_picture_ms"].push_back(MsSince(resized));
            else
                std::fprintf(stderr, "%s: the picture never filled the window made %d x %d\n", name, width, height);
        }
    }
    std::filesystem::remove_all(work);

    std::printf("runs: %d\n", runs);
    // Lower is better everywhere; the goal is at most xfreerdp3's figure, but for the resize (no goal).
    for (const auto& [figure, values] : figures["orvanta"]) {
        double ours = Median(values), theirs = Median(figures["xfreerdp"][figure]);
        std::printf("orvanta_%s: %.1f\nxfreerdp_%s: %.1f\n", figure.c_str(), ours, figure.c_str(), theirs);
        if (ours >= 0 && theirs > 0) {
            std::printf("%s_ratio: %.2f\n", figure.c_str(), ours / theirs);
            if (figure.rfind("resize", 0) != 0)
                std::printf("goal_%s_met: %s\n", figure.c_str(), ours / theirs <= 1.0 ? "yes" : "no");
        }
    }
    return 0;
}
