/*
 * Lays out a sale as a one-page A4 invoice and writes it to a printer or into PDF bytes. contentOf
 * first resolves names and customer into plain values; after that, drawing needs neither models
 * nor providers and can run on another thread. Both outputs go through print, which sets the page
 * up before the painter begins and then calls paint. There, coordinates are points from the top
 * left of the content area, and a running `y` carries each block's bottom to the next. Heights are
 * measured before drawing, because the totals below the table decide how many rows it may have.
 */
#include "ui/screens/invoice/invoice_pdf.h"

#include "core/errors.h"
#include "core/money.h"
#include "core/palette.h"
#include "models/transaction.h"
#include "models/transaction_item.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>

namespace kelmora::invoice_pdf {

namespace {

// 2 cm in points.
constexpr qreal kMargin = 72.0 * 2.0 / 2.54;
constexpr int kDefaultSize = 12;
constexpr qreal kCellPadding = 5.0;
const QColor kRed = QColor::fromRgba(palette::red);
const QColor kGreen = QColor::fromRgba(palette::green);
const QColor kDividerGrey = QColor::fromRgba(palette::grey);

// The default font at `size` points. The painter is scaled to points, so the
// size is given in (scaled) pixels. No shaping keeps "ff"/"fi" as separate
// letters, which text extraction and search in viewers rely on.
QFont font(int size = kDefaultSize, bool bold = false, bool italic = false)
{
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    f.setItalic(italic);
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

struct Line
{
    QString text;
    QFont font;
    QColor color = Qt::black;
};

// Fonts are sized in pixels, which the painter's scale turns into points, so the height measured
// here without a device is already in layout units.
qreal heightOf(const Line &line)
{
    return QFontMetricsF(line.font).height();
}

qreal heightOf(const QList<Line> &lines)
{
    qreal total = 0;
    for (const auto &line : lines)
        total += heightOf(line);
    return total;
}

// Draws the lines one under another from `top`, aligned within [left, right];
// returns the y below the last one.
qreal drawLines(QPainter &painter, const QList<Line> &lines, qreal top, qreal left, qreal right,
                Qt::Alignment horizontal)
{
    for (const auto &line : lines) {
        // Advances by the same height that the overload for lists adds up, so space reserved with
        // heightOf matches what is drawn. No word wrap is requested: a long text does not push the
        // later lines down.
        const qreal h = heightOf(line);
        painter.setFont(line.font);
        painter.setPen(line.color);
        painter.drawText(QRectF(left, top, right - left, h), horizontal | Qt::AlignTop, line.text);
        top += h;
    }
    return top;
}

struct Cell
{
    QString text;
    Qt::Alignment horizontal;
    QFont font;
};

qreal cellTextHeight(const Cell &cell, qreal width)
{
    // The height of 1e6 is practically no limit, so only the width makes the text wrap and the
    // result is the full height needed.
    const QRectF bound = QFontMetricsF(cell.font).boundingRect(
        QRectF(0, 0, width, 1e6), cell.horizontal | Qt::AlignTop | Qt::TextWordWrap, cell.text);
    // An empty text has no height of its own; the minimum of one line keeps such a cell as tall as
    // a filled one.
    return std::max(bound.height(), QFontMetricsF(cell.font).height());
}

// Column widths of the items table: 3 : 1 : 1.5 : 1.5 of the full width.
std::array<qreal, 4> columnWidths(qreal width)
{
    // The shares add up to 7. A width of 700 gives a unit of 100 and columns of 300, 100, 150 and
    // 150.
    const qreal unit = width / 7.0;
    return {3 * unit, unit, 1.5 * unit, 1.5 * unit};
}

// The tallest cell sets the height of the row. Padding is taken off the width before measuring,
// just as drawTable does, so text wraps at the same places in both. A row must have four cells,
// since they are read by index.
qreal rowHeight(const QList<Cell> &row, qreal width)
{
    const auto widths = columnWidths(width);
    qreal textHeight = 0;
    for (int column = 0; column < 4; ++column)
        textHeight = std::max(textHeight, cellTextHeight(row[column], widths[column] - 2 * kCellPadding));
    return textHeight + 2 * kCellPadding;
}

// The items table: full width, 5 pt inside every cell, 1 pt black lines
// around and between all cells. Returns its bottom.
qreal drawTable(QPainter &painter, const QList<QList<Cell>> &rows, qreal top, qreal width)
{
    const auto widths = columnWidths(width);
    // Five edges for four columns; the last is the full width, so the right border does not depend
    // on summed fractions. For a width of 700 they are 0, 300, 400, 550 and 700.
    qreal lefts[5] = {0, 0, 0, 0, width};
    for (int i = 1; i < 4; ++i)
        lefts[i] = lefts[i - 1] + widths[i - 1];

    // Starts with the table's top and gains one bottom per row, so it ends with one entry more
    // than there are rows: exactly the horizontal lines to draw.
    QList<qreal> rowTops{top};
    for (const auto &row : rows) {
        const qreal rowTop = rowTops.last();
        const qreal height = rowHeight(row, width);
        for (int column = 0; column < 4; ++column) {
            const Cell &cell = row[column];
            painter.setFont(cell.font);
            painter.setPen(Qt::black);
            const QRectF inner(lefts[column] + kCellPadding, rowTop + kCellPadding,
                               widths[column] - 2 * kCellPadding, height - 2 * kCellPadding);
            painter.drawText(inner, cell.horizontal | Qt::AlignVCenter | Qt::TextWordWrap, cell.text);
        }
        rowTops << rowTop + height;
    }

    const qreal bottom = rowTops.last();
    // The grid comes after the text because its vertical lines need the final bottom, known only
    // once all rows are placed.
    painter.setPen(QPen(Qt::black, 1.0));
    painter.setBrush(Qt::NoBrush);
    for (qreal y : rowTops)
        painter.drawLine(QPointF(0, y), QPointF(width, y));
    for (qreal x : lefts)
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    return bottom;
}

QList<Cell> headerRow()
{
    const QFont bold = font(kDefaultSize, true);
    return {{QStringLiteral("Product"), Qt::AlignHCenter, bold},
            {QStringLiteral("Qty"), Qt::AlignHCenter, bold},
            {QStringLiteral("Price"), Qt::AlignHCenter, bold},
            {QStringLiteral("Total"), Qt::AlignHCenter, bold}};
}

QList<Cell> dataRow(const InvoicePdfLine &line)
{
    const QFont plain = font();
    const double total = static_cast<double>(line.quantity) * line.priceAtSale;
    return {{line.productName, Qt::AlignLeft, plain},
            {QString::number(line.quantity), Qt::AlignLeft, plain},
            {money::dollars(line.priceAtSale), Qt::AlignLeft, plain},
            {money::dollars(total), Qt::AlignLeft, plain}};
}

// Stands for the lines that do not fit on the page.
QList<Cell> moreRow(qsizetype count)
{
    const QFont italic = font(kDefaultSize, false, true);
    const QString text = count == 1 ? QStringLiteral("1 more line not shown")
                                    : QString::number(count) + QStringLiteral(" more lines not shown");
    return {{text, Qt::AlignLeft, italic}, {{}, Qt::AlignLeft, italic}, {{}, Qt::AlignLeft, italic},
            {{}, Qt::AlignLeft, italic}};
}

} // namespace

// The loaded name wins, then the one carried by the item, then the fixed fallback. Empty names
// count as missing, so a line never prints blank.
QString lineProductName(const TransactionItem &item, const std::optional<QString> &loadedName)
{
    if (loadedName && !loadedName->isEmpty())
        return *loadedName;
    if (const auto &carried = item.product(); carried && !carried->name().isEmpty())
        return carried->name();
    return unknownProduct;
}

InvoicePdfContent contentOf(const Transaction &transaction, const QList<TransactionItem> &items,
                            const ProductNameLookup &productName, const CustomerLookup &customer)
{
    InvoicePdfContent content;
    content.transactionId = transaction.id().value_or(QString());
    content.transactionDate = transaction.transactionDate();
    // The lookup runs only for a sale with a customer id and a callable lookup; otherwise, or when
    // it finds nobody, the customer stays unset and paint leaves that block out.
    if (const auto customerId = transaction.customerId(); customerId && customer)
        content.customer = customer(*customerId);
    for (const auto &item : items) {
        const std::optional<QString> loaded = productName ? productName(item.productId()) : std::nullopt;
        content.lines.append({lineProductName(item, loaded), item.quantity(), item.priceAtSale()});
    }
    content.totalAmount = transaction.totalAmount();
    content.discount = transaction.discount();
    content.amountTendered = transaction.amountTendered();
    content.changeAmount = transaction.changeAmount();
    return content;
}

void setUpPage(QPagedPaintDevice &device)
{
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
}

void paint(QPainter &painter, const InvoicePdfContent &content)
{
    QPaintDevice *device = painter.device();
    // A point is 1/72 inch, so a 600 dpi device has 600 / 72 = 8.33 dots per point.
    const qreal scale = device->logicalDpiX() / 72.0;
    QSizeF area(device->width() / scale, device->height() / scale);
    // For a paged device the size comes from the layout without its margins: on A4, about 595 - 2
    // * 56.7 = 482 points wide. Other devices use their whole surface.
    if (auto *paged = dynamic_cast<QPagedPaintDevice *>(device))
        area = paged->pageLayout().paintRect(QPageLayout::Point).size();
    const qreal width = area.width();

    // Paired with the restore at the end, so the caller's painter gets back its scale, pen and
    // font.
    painter.save();
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The closing line sits at the bottom of the content area.
    const Line footer{QStringLiteral("Thank you for your business!"), font(12, false, true)};
    // Fixed first, as it is the lower limit for everything above it; the room for the table is
    // measured against it.
    const qreal footerTop = area.height() - heightOf(footer);
    drawLines(painter, {footer}, footerTop, 0, width, Qt::AlignHCenter);

    qreal y = drawLines(painter, {{QStringLiteral("Invoice"), font(30, true)}}, 0, 0, width, Qt::AlignLeft);
    y += 20;

    // Header row: sale on the left, customer on the right, centred on each other.
    const QList<Line> sale{
        {QStringLiteral("Transaction ID: ") + content.transactionId, font(12)},
        {QStringLiteral("Date: ") + content.transactionDate.format(QStringLiteral("yyyy-MM-dd HH:mm")), font(12)},
    };
    QList<Line> customer;
    if (content.customer) {
        customer << Line{QStringLiteral("Customer:"), font(kDefaultSize, true)}
                 << Line{content.customer->name, font()};
        if (content.customer->email)
            customer << Line{*content.customer->email, font()};
        if (content.customer->phone)
            customer << Line{*content.customer->phone, font()};
    }
    const qreal headerHeight = std::max(heightOf(sale), heightOf(customer));
    // The shorter block moves down by half the difference: with heights of 30 and 60, the first
    // starts 15 lower. Without a customer the other height is 0 and the sale does not move.
    drawLines(painter, sale, y + (headerHeight - heightOf(sale)) / 2, 0, width, Qt::AlignLeft);
    drawLines(painter, customer, y + (headerHeight - heightOf(customer)) / 2, 0, width, Qt::AlignRight);
    y += headerHeight;
    y += 30;

    y = drawLines(painter, {{QStringLiteral("Items"), font(18, true)}}, y, 0, width, Qt::AlignLeft);
    y += 10;

    const QString subtotal = money::dollars(content.totalAmount + content.discount);
    const QList<Line> amounts{
        {QStringLiteral("Subtotal: ") + subtotal, font(14)},
        {QStringLiteral("Discount: -") + money::dollars(content.discount), font(14), kRed}};
    const QList<Line> due{
        {QStringLiteral("Total Due: ") + money::dollars(content.totalAmount), font(18, true)},
        {QStringLiteral("Amount Tendered: ") + money::dollars(content.amountTendered), font(14)},
        {QStringLiteral("Change: ") + money::dollars(content.changeAmount), font(16, true), kGreen}};
    // The space needed after the table: gap, divider, gap, amounts, gap, due. These numbers repeat
    // the steps taken by `y` further down, so a change there has to be made here too, or the
    // totals run into the closing line.
    const qreal belowTable = 20 + 1 + 10 + heightOf(amounts) + 5 + heightOf(due);

    // One page only: when the lines do not all fit above the totals, the
    // table ends with a row that counts the lines left out.
    QList<QList<Cell>> rows{headerRow()};
    qreal tableHeight = rowHeight(rows.first(), width);
    const qreal room = footerTop - y - belowTable;
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const QList<Cell> row = dataRow(content.lines[i]);
        const qreal height = rowHeight(row, width);
        const qsizetype after = content.lines.size() - i - 1;
        const QList<Cell> more = moreRow(after);
        // A line is accepted only if the counting row would still fit after it, so that row has
        // its place when the next line fails. The last line has nothing after it and reserves
        // nothing.
        const qreal moreHeight = after > 0 ? rowHeight(more, width) : 0;
        // With room for 100 and rows of 25, header included, five lines give 75, then 100, then
        // 125: two lines are shown and the last row counts 3. Three lines would all fit, as the
        // third needs only 75 + 25.
        if (tableHeight + height + moreHeight > room) {
            rows << moreRow(content.lines.size() - i);
            break;
        }
        rows << row;
        tableHeight += height;
    }
    y = drawTable(painter, rows, y, width);
    y += 20;

    painter.setPen(QPen(kDividerGrey, 1.0));
    // A pen is centred on its path, so the half point keeps the 1 point line inside the band that
    // `y` then skips.
    painter.drawLine(QPointF(0, y + 0.5), QPointF(width, y + 0.5));
    y += 1;
    y += 10;

    y = drawLines(painter, amounts, y, 0, width, Qt::AlignRight);
    y += 5;
    drawLines(painter, due, y, 0, width, Qt::AlignRight);

    painter.restore();
}

void print(QPagedPaintDevice &device, const InvoicePdfContent &content)
{
    // Has to precede begin: once painting has started, a new page layout no longer applies to the
    // current page.
    setUpPage(device);
    QPainter painter;
    if (!painter.begin(&device))
        throw AppException(QStringLiteral("Cannot draw on the printer"));
    paint(painter, content);
    // Ends the document while the device still exists; for a PDF this writes its closing part.
    painter.end();
}

QByteArray toPdf(const InvoicePdfContent &content)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before the buffer is read, so the returned bytes are
        // the complete file. The buffer is declared outside because the writer keeps using it
        // until then.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Kelmora POS"));
        writer.setTitle(QStringLiteral("Invoice ") + content.transactionId);
        print(writer, content);
    }
    return buffer.data();
}

} // namespace kelmora::invoice_pdf
