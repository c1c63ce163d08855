/*
 * Turns an invoice's texts and amounts into a black and white image for a thermal printer.
 * render() feeds a Composer from top to bottom: text is laid out as it is added and a running y
 * position moves down by its height, but nothing is drawn yet. Composer::render() then makes an
 * image of the height reached and paints the stored text blocks and rules on it. The order of the
 * calls is therefore the order on paper. The working state is local to one call.
 */
#include "ui/screens/invoice/receipt_image.h"

#include "core/money.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace kelmora::receipt_image {

namespace {

// Dots: a thermal printer prints 8 a millimetre.
constexpr int kSideMargin = 8;
constexpr int kTopMargin = 8;
constexpr int kBottomMargin = 16;
constexpr int kBody = 22;
constexpr int kHeading = 34;
constexpr int kTitle = 26;
constexpr int kTotal = 28;
// Least space in a row between the left text's box and the right text.
constexpr int kRowGap = 16;
constexpr int kIndent = 24;

// The size is in pixels, not points, so it counts printer dots whatever resolution the image
// reports.
QFont font(int pixels, bool bold = false, bool italic = false)
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    // Dots are black or white: glyphs drawn without grey edges, hinted to
    // the dot grid.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// The receipt as paragraphs and rules placed top to bottom; drawn once the
// height is known.
class Composer
{
public:
    explicit Composer(int width) : m_width(width) {}

    // The indent moves the left edge alone. At 384 dots without indent the text has 8 to 376, 368
    // dots.
    void paragraph(const QString &text, const QFont &f, Qt::Alignment align, int indent = 0)
    {
        m_y += place(text, f, align, kSideMargin + indent, m_width - kSideMargin, m_y);
    }

    // `left` wraps in the room that `right` leaves.
    void row(const QString &left, const QString &right, const QFont &f, int indent = 0)
    {
        // Rounded up, since a box cut to a whole number below the text's width (100 for 100.2)
        // could wrap the right text.
        const int rightWidth = int(std::ceil(QFontMetricsF(f).horizontalAdvance(right)));
        const int rightEdge = m_width - kSideMargin;
        const int leftEdge = kSideMargin + indent;
        // At 384 dots, with indent 24 and a right text 100 wide, the left text gets 32 to 260 (376
        // - 100 - 16). The max() keeps the box at least one dot wide when the right text takes up
        // the row.
        const int h1 = place(left, f, Qt::AlignLeft, leftEdge, std::max(leftEdge + 1, rightEdge - rightWidth - kRowGap),
                             m_y);
        // Placed at the same y as the left text, as m_y has not moved yet. A right text wider than
        // the row starts at the left edge and wraps too.
        const int h2 = place(right, f, Qt::AlignRight, std::max(leftEdge, rightEdge - rightWidth), rightEdge, m_y);
        // The taller side decides, so what follows clears a wrapped text on either side.
        m_y += std::max(h1, h2);
    }

    // With the default thickness a rule takes up 14 dots: 6 above, 2 of black, 6 below.
    void rule(int thickness = 2)
    {
        m_y += 6;
        m_rules.emplace_back(kSideMargin, m_y, m_width - 2 * kSideMargin, thickness);
        m_y += thickness + 6;
    }

    void gap(int dots) { m_y += dots; }

    // To be called after the last paragraph, row or rule: m_y is then the bottom of the content
    // and gives the image its height.
    QImage render() const
    {
        QImage image(m_width, m_y + kBottomMargin, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is read for the conversion below.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::TextAntialiasing, false);
            painter.setPen(Qt::black);
            for (const auto &block : m_blocks)
                block.layout->draw(&painter, block.position);
            for (const QRect &rule : m_rules)
                painter.fillRect(rule, Qt::black);
        }
        return image.convertToFormat(QImage::Format_Grayscale8);
    }

private:
    struct Block
    {
        // A QTextLayout cannot be copied; held by pointer, the block can still move when the
        // vector grows.
        std::unique_ptr<QTextLayout> layout;
        QPointF position;
    };

    // Lays `text` out between `left` and `right` from `top`; its height.
    int place(const QString &text, const QFont &f, Qt::Alignment align, int left, int right, int top)
    {
        auto layout = std::make_unique<QTextLayout>(text, f);
        QTextOption option(align);
        // A word longer than the line, such as a long id, is broken inside rather than running off
        // the paper.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        // Keeps the layout's data after endLayout(), as drawing comes later, in render().
        layout->setCacheEnabled(true);
        qreal height = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // Setting the width is what breaks the text into this line, so it comes before the
            // height is read.
            line.setLineWidth(right - left);
            line.setPosition(QPointF(0, height));
            // Whole dots per line: a height of 25.3 counts as 26, so the next line starts on the
            // dot grid and the returned height loses no fraction.
            height += std::ceil(line.height());
        }
        layout->endLayout();
        m_blocks.push_back({std::move(layout), QPointF(left, top)});
        return int(height);
    }

    int m_width;
    int m_y = kTopMargin;
    std::vector<Block> m_blocks;
    std::vector<QRect> m_rules;
};

} // namespace

QStringList fontFamilies()
{
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Devanagari"),
            QStringLiteral("WenQuanYi Micro Hei")};
}

QImage render(const InvoicePdfContent &content, const QString &heading, int widthDots)
{
    Composer receipt(widthDots);
    const QFont body = font(kBody);
    receipt.paragraph(heading, font(kHeading, true), Qt::AlignHCenter);
    receipt.gap(4);
    receipt.paragraph(QStringLiteral("Invoice #") + content.transactionId, font(kTitle, true), Qt::AlignHCenter);
    receipt.paragraph(QStringLiteral("Date: ") + content.transactionDate.format(QStringLiteral("yyyy-MM-dd HH:mm")),
                      body, Qt::AlignHCenter);
    receipt.rule();
    receipt.paragraph(QStringLiteral("Items Sold"), font(kBody, true), Qt::AlignLeft);
    receipt.gap(4);
    for (const InvoicePdfLine &line : content.lines) {
        receipt.paragraph(QString::number(line.quantity) + QStringLiteral(" x ") + line.productName, body,
                          Qt::AlignLeft);
        // The line carries the unit price alone; 3 at 2.50 gives 7.50 here.
        const double total = static_cast<double>(line.quantity) * line.priceAtSale;
        receipt.row(money::dollars(line.priceAtSale), money::dollars(total), body, kIndent);
        receipt.gap(4);
    }
    receipt.rule();
    // totalAmount is what remains after the discount, so the subtotal is worked back: 9.00 paid
    // with 1.00 off shows 10.00.
    receipt.row(QStringLiteral("Subtotal:"), money::dollars(content.totalAmount + content.discount), body);
    receipt.row(QStringLiteral("Discount:"), QStringLiteral("-") + money::dollars(content.discount), body);
    receipt.gap(4);
    receipt.row(QStringLiteral("Total Paid:"), money::dollars(content.totalAmount), font(kTotal, true));
    receipt.gap(4);
    receipt.row(QStringLiteral("Amount Tendered:"), money::dollars(content.amountTendered), body);
    receipt.row(QStringLiteral("Change Due:"), money::dollars(content.changeAmount), font(kBody, true));
    receipt.rule();
    receipt.gap(8);
    receipt.paragraph(QStringLiteral("Thank you for your business!"), font(kBody, false, true), Qt::AlignHCenter);
    return receipt.render();
}

} // namespace kelmora::receipt_image
