#pragma once

#include <QString>

#include <optional>

namespace kelmora {

// Where the shop's receipt printer is and how wide its paper is. A value:
// made by parse() from the --receipt-printer URL and --receipt-width.
//
//   tcp://HOST[:PORT]   a network printer (raw TCP, port 9100 by default)
//   file:/dev/usb/lp0   a device file (USB or parallel printer); it must exist
//   cups:QUEUE          a raw CUPS queue, printed to with the lp command
struct ReceiptPrinterSetting
{
    enum class Kind { Tcp, File, Cups };

    static constexpr int defaultWidthMm = 58;
    static constexpr quint16 defaultPort = 9100;

    Kind kind = Kind::Tcp;
    QString host;                 // Tcp
    quint16 port = defaultPort;   // Tcp
    QString path;                 // File: an absolute path
    QString queue;                // Cups
    int widthMm = defaultWidthMm; // 58 or 80

    // 384 dots for 58 mm paper, 576 for 80 mm (8 dots a millimetre).
    int widthDots() const { return widthMm == 80 ? 576 : 384; }
    // For messages: "192.168.1.50:9100", "/dev/usb/lp0", "queue Receipts".
    QString describe() const;

    // Checks `url` and `widthMm`; nullopt with a message in `error` when
    // either is refused.
    static std::optional<ReceiptPrinterSetting> parse(const QString &url, int widthMm, QString *error);
    // 58 or 80 from text; nullopt otherwise.
    static std::optional<int> parseWidth(const QString &text);
    // A CUPS queue name that can be handed to lp as it is: 1 to 127
    // printable characters without space, '/', '#', '\\' or quotes, not
    // starting with '-'.
    static bool isValidQueueName(const QString &name);
};

} // namespace kelmora
