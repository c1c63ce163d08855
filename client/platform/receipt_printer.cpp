/*
 * Turns a receipt into printer bytes and delivers them over TCP, a device file or a CUPS queue.
 * print() hands the work to a pool of one thread, which draws the image, builds the job and calls
 * send(), then passes a text back through a promise; print() throws that text if it is not empty.
 * The senders block and share one convention: an empty text is success, anything else is a message
 * for staff. Each wait in them has a time limit, so that one dead printer cannot hold up the queue
 * for good.
 */
#include "platform/receipt_printer.h"

#include "core/errors.h"
#include "platform/escpos.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace kelmora::receipt_printer {

namespace {

QString sendTcp(const ReceiptPrinterSetting &printer, const QByteArray &job)
{
    const QString where = QStringLiteral("the receipt printer at ") + printer.describe();
    QTcpSocket socket;
    socket.connectToHost(printer.host, printer.port);
    // The socket lives on a pool thread with no event loop, so the waitFor calls are what drive
    // its connection and its writes.
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return where + QStringLiteral(" refused the connection; is it switched on?");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("the receipt printer ") + printer.host
                   + QStringLiteral(" cannot be found on the network.");
        case QAbstractSocket::SocketTimeoutError:
            return where + QStringLiteral(" does not answer; is it switched on and connected?");
        default:
            return where + QStringLiteral(" cannot be reached: ") + socket.errorString();
        }
    }
    socket.write(job);
    // One deadline covers the whole transfer and the closing, not each wait: if the first wait
    // takes 4000 ms, 6000 ms are left for the rest. A printer that trickles along cannot stretch
    // it.
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            if (socket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
                return where + QStringLiteral(" did not take the receipt in time; is it busy or out of paper?");
            return where + QStringLiteral(" stopped taking the receipt: ") + socket.errorString();
        }
    }
    socket.disconnectFromHost();
    // The socket may already be closed, and waiting on an unconnected one is an error. The result
    // is ignored because by now the system has taken all the bytes.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(int(deadline.remainingTime()));
    return {};
}

// The caller passes errno as an argument, so it is read before the string work here can change it.
QString fileError(const ReceiptPrinterSetting &printer, int error)
{
    const QString where = QStringLiteral("the receipt printer ") + printer.path;
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return where + QStringLiteral(" is not connected.");
    case EBUSY:
        return where + QStringLiteral(" is busy.");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to write to ") + where
               + QStringLiteral(" (on Linux the user must be in the lp group).");
    default:
        return where + QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
    }
}

QString sendFile(const ReceiptPrinterSetting &printer, const QByteArray &job)
{
    // Never created: a printer that is not plugged in has no device file.
    const QByteArray path = QFile::encodeName(printer.path);
    // O_NONBLOCK makes a full device return EAGAIN instead of blocking in write(), without which
    // the deadline could not take effect. O_CLOEXEC keeps the descriptor out of child processes
    // such as lp.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fileError(printer, errno);
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    qsizetype done = 0;
    QString failure;
    while (done < job.size()) {
        // A write may take only part of the job: of 5000 bytes it may accept 4096, and the next
        // round offers the remaining 904.
        const ssize_t n = ::write(fd, job.constData() + done, size_t(job.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A signal interrupted the call before any byte was taken, so the same bytes are offered
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = fileError(printer, errno);
            break;
        }
        // The printer's buffer is full: wait for room, up to the deadline.
        pollfd ready{fd, POLLOUT, 0};
        const int wait = ::poll(&ready, 1, int(deadline.remainingTime()));
        // A zero from poll means that time ran out. The deadline is also checked by itself, so
        // that a device which keeps reporting room but takes nothing cannot loop forever.
        if (wait == 0 || deadline.hasExpired()) {
            failure = QStringLiteral("the receipt printer ") + printer.path
                      + QStringLiteral(" did not take the receipt in time; is it busy or out of paper?");
            break;
        }
        // An interrupted poll is no failure; the loop tries the write again with whatever time
        // remains.
        if (wait < 0 && errno != EINTR) {
            failure = fileError(printer, errno);
            break;
        }
    }
    ::close(fd);
    return failure;
}

QString sendCups(const ReceiptPrinterSetting &printer, const QByteArray &job)
{
    if (!ReceiptPrinterSetting::isValidQueueName(printer.queue))
        return QStringLiteral("the print queue name is not valid.");
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return QStringLiteral("the lp command is missing (Debian package cups-client).");
    QProcess process;
    process.setProgram(lp);
    // The raw option tells CUPS to pass the bytes on unfiltered, as they are printer commands
    // already.
    process.setArguments({QStringLiteral("-d"), printer.queue, QStringLiteral("-o"), QStringLiteral("raw"),
                          QStringLiteral("-t"), QStringLiteral("Receipt")});
    process.start();
    if (!process.waitForStarted(kConnectTimeoutMs))
        return QStringLiteral("the lp command did not start: ") + process.errorString();
    process.write(job);
    // lp reads its input to the end. With the channel left open it would wait for more until the
    // time limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(kQueueTimeoutMs)) {
        // Killing only requests the end; the second wait gives the process time to go before the
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished(kConnectTimeoutMs);
        return QStringLiteral("the print queue ") + printer.queue
               + QStringLiteral(" did not take the receipt in time.");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        // Only the first line of lp's error output is kept, to fit in one message.
        why = why.section(QLatin1Char('\n'), 0, 0);
        if (why.isEmpty())
            why = QStringLiteral("lp ended with code ") + QString::number(process.exitCode());
        return QStringLiteral("the print queue ") + printer.queue + QStringLiteral(" refused the receipt: ") + why;
    }
    return {};
}

// The receipt printer's own thread: one job at a time, in order. The
// thread ends as soon as no job waits, and with it the fonts it loaded
// (Qt keeps a font cache per thread).
QThreadPool &printThread()
{
    static QThreadPool pool;
    // The static initializer sets the pool up once, on first use, even if several threads arrive
    // together. The wait at quitting is 10000 + 3000 = 13000 ms, the limits of one TCP job's
    // transfer and connection added up.
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(0);
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [] { waitForIdle(kWriteTimeoutMs + kConnectTimeoutMs); });
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

} // namespace

bool waitForIdle(int timeoutMs)
{
    return printThread().waitForDone(timeoutMs);
}

QString send(const ReceiptPrinterSetting &printer, const QByteArray &job)
{
    switch (printer.kind) {
    case ReceiptPrinterSetting::Kind::Tcp:
        return sendTcp(printer, job);
    case ReceiptPrinterSetting::Kind::File:
        return sendFile(printer, job);
    case ReceiptPrinterSetting::Kind::Cups:
        return sendCups(printer, job);
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return QStringLiteral("unknown kind of receipt printer.");
}

QCoro::Task<void> print(ReceiptPrinterSetting printer, ReceiptDocument receipt)
{
    // QPromise cannot be copied; sharing it keeps the lambda copyable, as a std::function
    // requires.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    printThread().start([promise, printer = std::move(printer), receipt = std::move(receipt)] {
        QString failure;
        // An exception leaving a pool thread would end the program, and the waiting coroutine
        // resumes only once the promise finishes. So whatever is thrown becomes a text.
        try {
            // A missing render callback gives a null image and is reported like a drawing that
            // failed.
            const QImage image = receipt.render ? receipt.render(printer.widthDots()) : QImage();
            if (image.isNull())
                failure = QStringLiteral("the receipt could not be drawn.");
            else
                failure = send(printer, escpos::receiptJob(image, receipt.openDrawer));
        } catch (const std::exception &e) {
            failure = errorText(e);
        } catch (...) {
            failure = QStringLiteral("the receipt could not be made.");
        }
        promise->addResult(failure);
        promise->finish();
    });
    // Resumes on the thread that called print(), through its event loop, so the exception below is
    // thrown there and not on the printer's thread.
    const QString failure = co_await future;
    if (!failure.isEmpty())
        throw AppException(failure);
}

} // namespace kelmora::receipt_printer
