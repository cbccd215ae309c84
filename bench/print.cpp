// Time, peak memory and job size of OrvPdfPrinter printing A4 PDFs of 10, 100 and 1,000 pages (landscape
// and portrait alternating) until the job is completed in a private CUPS daemon. The anchor is `lp` of
// the same PDF to the same queue: CUPS printing the PDF itself. Each figure is the median of three runs.
// Prints "name: value" lines.
#include "fixtures/CupsDaemon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Run
{
    double seconds = 0;
    double programSeconds = 0; // until the submitting program ended
    long peakKb = 0;
    int jobKb = 0;
    bool completed = false;
};

// Runs a program and waits for it; the peak resident memory comes from the kernel's accounting.
long RunProgram(const std::vector<std::string>& arguments)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

Run PrintOnce(const CupsDaemon& cups, const std::vector<std::string>& command)
{
    int before = static_cast<int>(cups.Jobs().size());
    auto start = std::chrono::steady_clock::now();
    Run run;
    run.peakKb = RunProgram(command);
    run.programSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.completed = cups.WaitForCompletedJobs(before + 1, 600, {}, 2);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<CupsDaemon::Job> jobs = cups.Jobs();
    run.jobKb = jobs.empty() ? 0 : jobs.back().kOctets;
    return run;
}

// The median run by time; every run must have completed.
Run Median(const CupsDaemon& cups, const std::vector<std::string>& command)
{
    std::vector<Run> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(PrintOnce(cups, command));
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run median = runs[1];
    median.completed = std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.completed; });
    for (const Run& r : runs)
        median.peakKb = std::max(median.peakKb, r.peakKb);
    return median;
}

} // namespace

int main(int argc, char** argv)
{
    std::string tool = argc > 1 ? argv[1] : "build/dist/public/OrvPdfPrinter";
    fs::path scratch = fs::temp_directory_path() / ("orv-print-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    CupsDaemon cups("orvanta-bench");
    if (!cups.ready()) {
        std::printf("cups_ready: no\n");
        return 1;
    }
    cups.SetEnvironment();

    bool allMet = true;
    // "--hostile" after the tool runs the hostile documents alone.
    const bool hostileOnly = argc > 2 && std::string(argv[2]) == "--hostile";
    for (int pages : hostileOnly ? std::vector<int>{} : std::vector<int>{10, 100, 1000}) {
        std::string pdf = (scratch / ("pages-" + std::to_string(pages) + ".pdf")).string();
        std::string orientations;
        for (int i = 0; i < pages; ++i)
            orientations += i % 2 == 0 ? 'L' : 'P';
        std::string make = "python3 " ORVANTA_FIXTURES_DIR "/make_test_pdf.py '" + pdf + "' " + orientations;
        if (std::system(make.c_str()) != 0) return 1;
        Run anchor = Median(cups, {"lp", "-d", cups.queueName(), pdf});
        Run ours = Median(cups, {tool, pdf, cups.queueName(), "0"});
        const double inputKb = static_cast<double>(fs::file_size(pdf)) / 1024.0;
        const double ratio = ours.seconds / anchor.seconds;
        const bool timeMet = ratio <= 1.3, memoryMet = ours.peakKb < 50 * 1024;
        allMet = allMet && timeMet && memoryMet && anchor.completed && ours.completed;
        const std::string n = std::to_string(pages);
        std::printf("lp_seconds_%s: %.3f\n", n.c_str(), anchor.seconds);
        std::printf("orvpdfprinter_seconds_%s: %.3f\n", n.c_str(), ours.seconds);
        std::printf("orvpdfprinter_own_seconds_%s: %.3f\n", n.c_str(), ours.programSeconds);
        std::printf("orvpdfprinter_vs_lp_time_ratio_%s: %.2f\n", n.c_str(), ratio);
        std::printf("orvpdfprinter_peak_rss_mb_%s: %.1f\n", n.c_str(), ours.peakKb / 1024.0);
        std::printf("input_kb_%s: %.1f\n", n.c_str(), inputKb);
        std::printf("lp_job_kb_%s: %d\n", n.c_str(), anchor.jobKb);
        std::printf("orvpdfprinter_job_kb_%s: %d\n", n.c_str(), ours.jobKb);
        std::printf("orvpdfprinter_job_vs_input_size_ratio_%s: %.2f\n", n.c_str(), ours.jobKb / inputKb);
        std::printf("jobs_completed_%s: %s\n", n.c_str(), anchor.completed && ours.completed ? "yes" : "no");
        std::printf("goal_time_at_most_1.3x_lp_%s_met: %s\n", n.c_str(), timeMet ? "yes" : "no");
        std::printf("goal_peak_memory_under_50mb_%s_met: %s\n", n.c_str(), memoryMet ? "yes" : "no");
    }
    // Hostile documents: each must end within seconds and under 300 MB, printed or refused. The anchor
    // is the 100-page document's own run above.
    struct Hostile
    {
        const char* name;
        const char* pages; // make_test_pdf.py's description
    };
    const Hostile hostile[] = {{"inflate_bomb_1gib", "'page:bomb=1024'"},
                               {"shared_256mib_q_50_pages", "shared:50:256"},
                               {"pages_200000", "many:200000"},
                               {"object_stream_2gib", "objstm:2048"}};
    for (const Hostile& h : hostile) {
        std::string pdf = (scratch / (std::string(h.name) + ".pdf")).string();
        std::string make = "python3 " ORVANTA_FIXTURES_DIR "/make_test_pdf.py '" + pdf + "' " + h.pages;
        if (std::system(make.c_str()) != 0) return 1;
        auto start = std::chrono::steady_clock::now();
        long peakKb = RunProgram({tool, pdf, cups.queueName(), "0"});
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool met = seconds <= 10 && peakKb < 300 * 1024;
        allMet = allMet && met;
        std::printf("hostile_%s_input_kb: %.1f\n", h.name, static_cast<double>(fs::file_size(pdf)) / 1024.0);
        std::printf("hostile_%s_seconds: %.3f\n", h.name, seconds);
        std::printf("hostile_%s_peak_rss_mb: %.1f\n", h.name, peakKb / 1024.0);
        std::printf("goal_hostile_%s_within_10s_under_300mb_met: %s\n", h.name, met ? "yes" : "no");
    }
    std::printf("goals_met: %s\n", allMet ? "yes" : "no");
    fs::remove_all(scratch);
    return 0;
}
