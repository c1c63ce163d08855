// Start-up floors and start-up of the app, all timed from outside the
// process: the wall time from starting the program to its exit.
//
//   bench_blank_window --window        an empty Qt Quick Controls (Material)
//                                      window that quits right after its
//                                      first frame, printing its resident
//                                      memory then
//   bench_blank_window --login-window  the same with the login screen's
//                                      controls in plain QML (LoginWindow.qml)
//   bench_blank_window                 runs both and the app (KELMORA_POS,
//                                      with KELMORA_EXIT_AFTER_FIRST_FRAME=1
//                                      and no credential store reachable, so
//                                      no stored session and the login screen
//                                      is drawn) 3 x KELMORA_BENCH_RUNS times
//                                      each, in turn, after one untimed run of
//                                      each; on the offscreen platform and on
//                                      xcb under an Xvfb of its own, rounds of
//                                      the two interleaved.
//
// Prints startup.<blank_window|login_floor|app_login> (offscreen, wall time,
// ms), the same as CPU time (_cpu: user + system, ms, less sensitive to a busy
// machine), the same again for xcb (startup.xcb.*) and memory.blank_window
// (MB, offscreen) as KELMORA-BENCH lines.

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <array>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

int runWindow(int argc, char **argv, const char *url)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QString::fromLatin1(url)));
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

// The three programs of a round, each with its samples.
struct Subject
{
    const char *id; // figure id below "startup."
    QString program;
    QStringList arguments;
    QStringList env;
    QList<double> ms, cpuMs, rssMb;
};

// A virtual X display (Xvfb) for the rounds on xcb, or none when Xvfb is not
// installed or does not start.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd: Xvfb picks a free display and writes its number once it
        // accepts clients.
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

int runDriver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString pos = qEnvironmentVariable("KELMORA_POS");
    // A start is short: three rounds for every run asked for.
    const int runs = 3 * qMax(1, qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS"));
    if (pos.isEmpty()) {
        std::fprintf(stderr, "KELMORA_POS must name the kelmora-pos program\n");
        return 1;
    }

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment appBase = base;
    appBase.insert(QStringLiteral("KELMORA_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    // No session bus: the credential store is unreachable, the app keeps its
    // preferences in memory and finds no stored session.
    appBase.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/kelmora-bench"));
    // A back end that is never asked: the login screen sends nothing.
    appBase.insert(QStringLiteral("KELMORA_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/api/v1"));

    // Offscreen always; xcb too on a virtual display of its own.
    VirtualDisplay xvfb;
    QList<std::pair<QString, QString>> platforms{{QStringLiteral("offscreen"), QString()}};
    if (xvfb.display().isEmpty())
        std::fprintf(stderr, "note: Xvfb not found or not started; the xcb figures are left out\n");
    else
        platforms.append({QStringLiteral("xcb"), xvfb.display()});

    // Per platform: the blank window, the login floor and the app.
    QList<std::array<Subject, 3>> subjects;
    for (const auto &[platform, display] : platforms) {
        QProcessEnvironment env = base, appEnv = appBase;
        for (QProcessEnvironment *e : {&env, &appEnv}) {
            e->insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            if (!display.isEmpty())
                e->insert(QStringLiteral("DISPLAY"), display);
        }
        subjects.append({Subject{"blank_window", self, {QStringLiteral("--window")}, env.toStringList(), {}, {}, {}},
                         Subject{"login_floor", self, {QStringLiteral("--login-window")}, env.toStringList(), {}, {}, {}},
                         Subject{"app_login", pos, {}, appEnv.toStringList(), {}, {}, {}}});
    }

    // One untimed start of each warms the page cache. Then rounds, each of
    // every program on every platform, in turn, the order reversed every
    // other round: a busy spell of the machine falls on all of them.
    for (auto &set : subjects) {
        for (Subject &subject : set) {
            if (!timeRun(subject.program, subject.arguments, subject.env).ok)
                return 1;
        }
    }
    for (int i = 0; i < runs; ++i) {
        for (qsizetype p = 0; p < subjects.size(); ++p) {
            auto &set = subjects[p];
            QString line;
            for (int k = 0; k < 3; ++k) {
                Subject &subject = set[i % 2 == 0 ? k : 2 - k];
                const Outcome outcome = timeRun(subject.program, subject.arguments, subject.env);
                if (!outcome.ok)
                    return 1;
                subject.ms << outcome.ms;
                subject.cpuMs << outcome.cpuMs;
                const QByteArray rss = outcome.output.trimmed();
                if (rss.startsWith("rss-mb "))
                    subject.rssMb << rss.mid(7).toDouble();
                line += QStringLiteral(" %1 %2 ms (%3 CPU)")
                            .arg(QLatin1String(subject.id))
                            .arg(outcome.ms, 0, 'f', 1)
                            .arg(outcome.cpuMs, 0, 'f', 1);
            }
            std::fprintf(stderr, "run %d %s:%s\n", i + 1, qPrintable(platforms[p].first), qPrintable(line));
        }
    }

    // Offscreen figures keep their first names: startup.<id>; xcb's are
    // startup.xcb.<id>.
    for (qsizetype p = 0; p < subjects.size(); ++p) {
        const QByteArray prefix = p == 0 ? QByteArray("startup.") : "startup." + platforms[p].first.toLatin1() + '.';
        for (const Subject &subject : subjects[p]) {
            printBenchResult((prefix + subject.id).constData(), "ms", subject.ms);
            printBenchResult((prefix + subject.id + "_cpu").constData(), "ms", subject.cpuMs);
        }
    }
    const QList<double> &blankMb = subjects[0][0].rssMb;
    if (!blankMb.isEmpty())
        printBenchResult("memory.blank_window", "MB", blankMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--window") == 0)
            return runWindow(argc, argv, "qrc:/KelmoraBench/BlankWindow.qml");
        if (qstrcmp(argv[i], "--login-window") == 0)
            return runWindow(argc, argv, "qrc:/KelmoraBench/LoginWindow.qml");
    }
    return runDriver(argc, argv);
}
