// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark of vozavi-cli's progress on a slow terminal (a program that prints figures; not part
// of the test suite).
//
// The update of a demo camera with its sample file, run as a separate process on the simulator:
// once with standard error on a pseudo terminal that the benchmark drains at 50 KB/s (a slow ssh
// link), once with standard error to /dev/null. Prints both times, their ratio and the bytes the
// terminal received. Goal: the slow terminal costs at most 5 % (ratio <= 1.05).
//
//   bench_cli_terminal [usb|network (default usb: QL-20417, 1 MiB; network: GX-30112, 4 MiB)]
//                      [repetitions (default 3)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DrainBytesPerSecond = 50 * 1024;
constexpr int DrainSliceMs = 20;

struct Run {
    qint64 ms = 0;
    qint64 terminalBytes = 0;
    int exitCode = -1;
};

Run flash(const QString& serial, const QString& file, bool throughTerminal)
{
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), data.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("KVSIM_DATA_DIR"), data.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), data.path());
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    env.remove(QStringLiteral("KVSIM_SCENARIO"));

    int master = -1;
    QProcess process;
    process.setProcessEnvironment(env);
    if (throughTerminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return {};
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        process.setStandardErrorFile(QString::fromLocal8Bit(ptsname(master)));
    } else {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.setStandardOutputFile(QProcess::nullDevice());

    Run run;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(VOZAVI_CLI_PATH),
                  {QStringLiteral("flash"), file, QStringLiteral("--camera"), serial,
                   QStringLiteral("--yes")});
    // The terminal takes what a 50 KB/s link carries, slice by slice.
    qint64 allowance = 0;
    while (!process.waitForFinished(DrainSliceMs)) {
        if (master < 0)
            continue;
        allowance += DrainBytesPerSecond * DrainSliceMs / 1000;
        char buffer[4096];
        while (allowance > 0) {
            const ssize_t count =
                ::read(master, buffer, static_cast<size_t>(std::min<qint64>(allowance, sizeof buffer)));
            if (count <= 0)
                break;
            allowance -= count;
            run.terminalBytes += count;
        }
        allowance = std::min<qint64>(allowance, DrainBytesPerSecond);
    }
    run.ms = timer.elapsed();
    run.exitCode = process.exitCode();
    if (master >= 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(master, buffer, sizeof buffer)) > 0)
            run.terminalBytes += count;
        ::close(master);
    }
    return run;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool network = argc > 1 && QByteArray(argv[1]) == "network";
    const int repetitions = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString serial = network ? QStringLiteral("GX-30112") : QStringLiteral("QL-20417");
    const QString file = QStringLiteral(VOZAVI_SAMPLES_DIR)
                       + (network ? QStringLiteral("/glimmerix-model4.bit") : QStringLiteral("/quorl-model0.bit"));

    std::vector<double> ratios;
    for (int i = 0; i < repetitions; ++i) {
        // In turn, so that a machine that gets busier burdens both alike.
        const Run quiet = flash(serial, file, false);
        const Run slow = flash(serial, file, true);
        if (quiet.exitCode != 0 || slow.exitCode != 0) {
            std::fprintf(stderr, "an update failed (exit codes %d and %d)\n", quiet.exitCode,
                         slow.exitCode);
            return 1;
        }
        const double ratio = static_cast<double>(slow.ms) / static_cast<double>(quiet.ms);
        ratios.push_back(ratio);
        std::printf("%s: /dev/null %lld ms, 50 KB/s terminal %lld ms (%lld bytes), ratio %.3f\n",
                    qPrintable(serial), static_cast<long long>(quiet.ms),
                    static_cast<long long>(slow.ms), static_cast<long long>(slow.terminalBytes),
                    ratio);
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("median ratio %.3f (goal <= 1.05)\n", median);
    return 0;
}
