// Does the window keep drawing while the print action writes the PDF invoice?
// A window runs an endless animation (so every frame is drawn) while the
// invoice page's state builds the document of a 30-line sale and hands it to
// the print/share service (here one that takes the bytes and returns). The
// figure is the longest gap between two drawn frames from the press of the
// print action to the service receiving the document (frames just before
// and just after included), one sample per print.
//
// For comparison, the same is measured with the document written straight
// on the GUI thread, and with no document at all (the animation's own frame
// interval); both are printed as notes, not as figures.
//
// Usage: bench_invoice_print_frames [RUNS]   (default KELMORA_BENCH_RUNS or 9)
// Prints KELMORA-BENCH lines: pdf.ui_longest_frame_gap (ms).

#include "bench_support.h"
#include "invoice_sale_fixture.h"

#include "platform/print_share_service.h"
#include "ui/screens/invoice/invoice_page_state.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace kelmora;

namespace {

constexpr int kWaitMs = 30000;

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "bench_invoice_print_frames: %s\n", message);
    std::exit(1);
}

// Takes the document's bytes for A4 and is done with it at once.
class TakingPrintShare : public PrintShareService
{
public:
    QCoro::Task<void> layoutPdf(PrintDocument document) override
    {
        const QByteArray pdf = document.onLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
        if (!pdf.startsWith("%PDF"))
            fail("the service got no PDF");
        ++received;
        co_return;
    }
    int received = 0;
};

const QByteArray kAnimatedWindow = R"(
import QtQuick
Window {
    width: 320; height: 240; visible: true
    Rectangle {
        anchors.centerIn: parent; width: 120; height: 120; color: "teal"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
}
)";

class FrameClock
{
public:
    explicit FrameClock(QQuickWindow *window)
    {
        m_clock.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { m_frames << m_clock.nsecsElapsed(); },
                         Qt::DirectConnection);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }

    // Lets the event loop (and so the animation) run for `ms`.
    static void run(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, ms);
    }

    // Longest gap between consecutive frames from the last one before `from`
    // to the first one after `to`, in ms.
    double longestGap(qint64 from, qint64 to) const
    {
        const auto first = std::upper_bound(m_frames.cbegin(), m_frames.cend(), from);
        const auto last = std::lower_bound(m_frames.cbegin(), m_frames.cend(), to);
        if (first == m_frames.cbegin() || last == m_frames.cend())
            fail("no frame around the measured span");
        double longest = 0;
        for (auto it = first - 1; it != last; ++it)
            longest = std::max(longest, double(*(it + 1) - *it) / 1e6);
        return longest;
    }

private:
    QElapsedTimer m_clock;
    QList<qint64> m_frames;
};

// Starts `action` from the event loop (as a press would), waits for `done`,
// then for one more frame; the longest frame gap meanwhile.
double gapDuring(FrameClock &frames, const std::function<void()> &action, const std::function<bool()> &done)
{
    FrameClock::run(250);
    qint64 start = 0;
    QTimer::singleShot(0, [&] {
        start = frames.now();
        action();
    });
    QElapsedTimer waited;
    waited.start();
    while (start == 0 || !done()) {
        if (waited.elapsed() > kWaitMs)
            fail("timed out");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    const qint64 end = frames.now();
    FrameClock::run(100);
    return frames.longestGap(start, end);
}

double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int fromEnv = qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS");
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : (fromEnv > 0 ? fromEnv : 9);

    auto service = std::make_shared<TakingPrintShare>();
    PrintShareService::setInstance(service);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kAnimatedWindow, QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        fail(qPrintable(component.errorString()));
    FrameClock frames(window);
    FrameClock::run(500);

    const Transaction sale = bench::saleOf(30);
    QList<double> printing;
    QList<double> onGuiThread;
    QList<double> idle;
    for (int i = 0; i < runs; ++i) {
        // The print action: the page's state with its loaded sale.
        InvoicePageState page;
        int before = service->received;
        std::optional<QCoro::Task<void>> task;
        printing << gapDuring(
            frames, [&] { task.emplace(page._generatePdfInvoice(sale, sale.items(), nullptr, nullptr)); },
            [&] { return service->received > before; });

        bool written = false;
        onGuiThread << gapDuring(
            frames,
            [&] {
                // The same content as the page's with no products or
                // customers loaded.
                const QByteArray pdf = invoice_pdf::toPdf(invoice_pdf::contentOf(
                    sale, sale.items(), [](const QString &) { return std::optional<QString>(); },
                    [](const QString &) { return std::optional<InvoicePdfCustomer>(); }));
                written = pdf.startsWith("%PDF");
            },
            [&] { return written; });

        bool waited = false;
        idle << gapDuring(
            frames, [&] { QTimer::singleShot(40, [&] { waited = true; }); }, [&] { return waited; });
    }

    printBenchResult("pdf.ui_longest_frame_gap", "ms", printing, 3);
    std::printf("note: longest frame gap, median of %d: print action %.1f ms; document written on the GUI thread "
                "%.1f ms; idle animation %.1f ms\n",
                runs, median(printing), median(onGuiThread), median(idle));
    PrintShareService::setInstance(nullptr);
    return 0;
}
