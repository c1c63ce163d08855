// Start-up floor and start-up of the app, both timed from outside the
// process: the wall time from starting the program to its exit.
//
//   bench_blank_window --window   an empty Qt Quick Controls (Material)
//                                 window that quits right after its first
//                                 frame, printing its resident memory then
//   bench_blank_window            runs that window and the app (KELMORA_POS,
//                                 with KELMORA_EXIT_AFTER_FIRST_FRAME=1 and no
//                                 credential store reachable, so no stored
//                                 session and the login screen is drawn)
//                                 3 x KELMORA_BENCH_RUNS times each,
//                                 alternately, after one untimed run of each.
//
// Prints startup.blank_window and startup.app_login (wall time, ms), the same
// as CPU time (user + system, ms: less sensitive to a busy machine) and
// memory.blank_window (MB) as KELMORA-BENCH lines. The platform is the
// caller's QT_QPA_PLATFORM (offscreen when unset).

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

int runWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/KelmoraBench/BlankWindow.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("rss-mb %.2f\n", residentMegabytes());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}

struct Outcome
{
    bool ok = false;
    double ms = 0;    // wall time, start to exit
    double cpuMs = 0; // user + system time of the process
    QByteArray output;
};

double milliseconds(const timeval &t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Starts the program with its standard output in a file, waits for its exit
// and takes its times from the kernel.
Outcome timeRun(const QString &program, const QStringList &arguments, const QStringList &env)
{
    QTemporaryFile outFile;
    if (!outFile.open())
        return {};
    QList<QByteArray> argStore{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argStore << a.toLocal8Bit();
    QList<QByteArray> envStore;
    for (const QString &e : env)
        envStore << e.toLocal8Bit();
    std::vector<char *> argv, envp;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outPath = QFile::encodeName(outFile.fileName());
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        return outcome;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return outcome;
    outcome.ms = timer.nsecsElapsed() / 1e6;
    outcome.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.output = outFile.readAll();
    if (!outcome.ok)
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    return outcome;
}

int runDriver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString pos = qEnvironmentVariable("KELMORA_POS");
    // A start is short: three pairs for every run asked for.
    const int runs = 3 * qMax(1, qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS"));
    if (pos.isEmpty()) {
        std::fprintf(stderr, "KELMORA_POS must name the kelmora-pos program\n");
        return 1;
    }

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    if (!base.contains(QStringLiteral("QT_QPA_PLATFORM")))
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcessEnvironment appEnv = base;
    appEnv.insert(QStringLiteral("KELMORA_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // No session bus: the credential store is unreachable, the app keeps its
    // preferences in memory and finds no stored session.
    appEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kelmora-bench"));
    // A back end that is never asked: the login screen sends nothing.
    appEnv.insert(QStringLiteral("KELMORA_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/api/v1"));

    const QStringList env = base.toStringList();
    const QStringList windowArgs{QStringLiteral("--window")};
    if (!timeRun(self, windowArgs, env).ok || !timeRun(pos, {}, appEnv.toStringList()).ok)
        return 1;

    QList<double> blankMs, appMs, blankCpu, appCpu, blankMb;
    for (int i = 0; i < runs; ++i) {
        const Outcome blank = timeRun(self, windowArgs, env);
        const Outcome login = timeRun(pos, {}, appEnv.toStringList());
        if (!blank.ok || !login.ok)
            return 1;
        blankMs << blank.ms;
        appMs << login.ms;
        blankCpu << blank.cpuMs;
        appCpu << login.cpuMs;
        const QByteArray rss = blank.output.trimmed();
        if (rss.startsWith("rss-mb "))
            blankMb << rss.mid(7).toDouble();
        std::fprintf(stderr, "run %d: blank %.1f ms (%.1f ms CPU), app %.1f ms (%.1f ms CPU)\n", i + 1, blank.ms,
                     blank.cpuMs, login.ms, login.cpuMs);
    }
    printBenchResult("startup.blank_window", "ms", blankMs);
    printBenchResult("startup.app_login", "ms", appMs);
    printBenchResult("startup.blank_window_cpu", "ms", blankCpu);
    printBenchResult("startup.app_login_cpu", "ms", appCpu);
    if (!blankMb.isEmpty())
        printBenchResult("memory.blank_window", "MB", blankMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--window") == 0)
            return runWindow(argc, argv);
    }
    return runDriver(argc, argv);
}
