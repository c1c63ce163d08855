import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The invoice page through its real QML, with the app's real state objects
// talking to the scripted server.
Item {
    id: window
    width: 800
    height: 900

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TestCase {
        id: testCase
        name: "InvoicePage"
        when: windowShown

        readonly property string pageUrl: "qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml"

        function init() {
            server.clear()
            TransientMessages.clear()
            stack.clear()
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
        }

        function cleanup() {
            PrintShare.finish()
            stack.clear()
            server.releaseAll()
            TestApp.stop()
        }

        function line(id, productId, quantity, price) {
            return { _id: id, organizationId: "org-1", transactionId: "t-1", productId: productId,
                     quantity: quantity, priceAtSale: price }
        }

        function sale(changes) {
            const s = { _id: "t-1", organizationId: "org-1", userId: "user-1",
                        transactionDate: "2025-03-04T09:05:59Z", totalAmount: 12.5,
                        paymentMethod: "Cash", amountTendered: 20, changeAmount: 7.5,
                        items: [line("i-1", "p-1", 2, 2.5), line("i-2", "p-2", 3, 2.5)] }
            for (const key in changes)
                s[key] = changes[key]
            return s
        }

        function replySale(s, options) {
            server.reply("GET", "/api/v1/transactions/" + s._id, 200, { data: s }, options)
        }

        function loadProducts() {
            server.reply("GET", "/api/v1/products", 200, { data: [
                { _id: "p-1", organizationId: "org-1", name: "Green Tea", price: 2.5, stock: 10 }] })
            Registry.productProvider.startNewListing("", undefined)
            tryCompare(Registry.productProvider, "isLoading", false)
            compare(Registry.productProvider.products.rowCount(), 1)
        }

        function open(id) {
            const page = stack.push(pageUrl, { transactionId: id })
            verify(page)
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item, "no " + name)
            return item
        }

        function waitLoaded(page) {
            tryCompare(page.invoiceState, "isLoading", false)
            waitForRendering(page)
        }

        function rowTexts(page) {
            const out = []
            const rows = child(page, "lineRows")
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.itemAt(i)
                out.push([findChild(row, "lineDescription").text, findChild(row, "lineUnitPrice").text,
                          findChild(row, "lineTotal").text])
            }
            return out
        }

        function amountOf(page, rowName) {
            return findChild(child(page, rowName), "amount").text
        }

        // Every row of the invoice. A line is named by the loaded product,
        // else by the product the sale record carries for it, else "Unknown
        // Product"; the names follow the product list as it changes.
        function test_invoiceOfASale() {
            // The second line carries its product's details; the first does not.
            const s = sale({ customerId: "c-1",
                             customer: { _id: "c-1", organizationId: "org-1", name: "Ann Lee",
                                         email: "ann@example.com" } })
            s.items[1].productId = { _id: "p-2", organizationId: "org-1", name: "Coffee", price: 2.5,
                                     stock: 4 }
            replySale(s)
            const page = open("t-1")
            waitLoaded(page)

            compare(server.requests()[0].path, "/api/v1/transactions/t-1")
            verify(child(page, "invoiceView").visible)
            compare(child(page, "invoiceTitle").text, "Invoice #t-1")
            compare(child(page, "dateText").text, "Date: 2025-03-04 09:05")
            compare(child(page, "processedByText").text, "Processed by: User ID user-1")
            verify(child(page, "customerBlock").visible)
            compare(child(page, "customerName").text, "Customer: Ann Lee")
            compare(child(page, "customerEmail").text, "Email: ann@example.com")
            compare(child(page, "customerPhone").text, "Phone: N/A")
            compare(rowTexts(page), [["2 x Unknown Product", "$2.50", "$5.00"],
                                     ["3 x Coffee", "$2.50", "$7.50"]])
            compare(amountOf(page, "subtotalRow"), "$12.50")
            compare(amountOf(page, "discountRow"), "-$0.00")
            compare(amountOf(page, "totalPaidRow"), "$12.50")
            compare(amountOf(page, "amountTenderedRow"), "$20.00")
            compare(amountOf(page, "changeDueRow"), "$7.50")
            verify(child(page, "printButton").visible)

            loadProducts()
            compare(rowTexts(page), [["2 x Green Tea", "$2.50", "$5.00"],
                                     ["3 x Coffee", "$2.50", "$7.50"]])
            verify(!TransientMessages.showing && TransientMessages.pendingCount === 0)
        }

        // A notification of the watched state objects that leaves the line
        // texts as they were (here the customers arriving) keeps the drawn
        // rows.
        function test_rowsKeptWhileTextsStay() {
            replySale(sale())
            const page = open("t-1")
            waitLoaded(page)
            loadProducts()
            const rows = child(page, "lineRows")
            const first = rows.itemAt(0)
            compare(findChild(first, "lineDescription").text, "2 x Green Tea")
            server.reply("GET", "/api/v1/customers", 200, { data: [
                { _id: "c-1", organizationId: "org-1", name: "Ann Lee" }] })
            Registry.customerProvider.startFetchCustomers()
            tryCompare(Registry.customerProvider, "isLoading", false)
            compare(Registry.customerProvider.customers.rowCount(), 1)
            verify(rows.itemAt(0) === first, "the rows were made again")
            compare(rowTexts(page), [["2 x Green Tea", "$2.50", "$5.00"],
                                     ["3 x Unknown Product", "$2.50", "$7.50"]])
        }

        function test_customerBlock_data() {
            const customer = { _id: "c-1", organizationId: "org-1", name: "Ann Lee",
                               email: "ann@example.com", phone: "555-0101" }
            return [
                { tag: "id without embedded customer", changes: { customerId: "c-1" }, shown: true,
                  texts: ["Customer: N/A", "Email: N/A", "Phone: N/A"] },
                { tag: "embedded customer without id", changes: { customer: customer }, shown: false },
                { tag: "customer given as an object", changes: { customerId: customer }, shown: false },
                { tag: "id and full customer", changes: { customerId: "c-1", customer: customer },
                  shown: true, texts: ["Customer: Ann Lee", "Email: ann@example.com", "Phone: 555-0101"] },
            ]
        }
        function test_customerBlock(data) {
            replySale(sale(data.changes))
            const page = open("t-1")
            waitLoaded(page)
            verify(child(page, "invoiceView").visible)
            compare(child(page, "customerBlock").visible, data.shown)
            if (data.shown)
                compare([child(page, "customerName").text, child(page, "customerEmail").text,
                         child(page, "customerPhone").text], data.texts)
        }

        // No lines: the heading, no rows, every total; a discount shows as
        // a subtraction and the subtotal adds it back.
        function test_saleWithoutLinesAndWithDiscount() {
            replySale(sale({ items: [], totalAmount: 1230, discount: 4.5, amountTendered: 1300,
                             changeAmount: 70 }))
            const page = open("t-1")
            waitLoaded(page)
            compare(child(page, "lineRows").count, 0)
            compare(amountOf(page, "subtotalRow"), "$1,234.50")
            compare(amountOf(page, "discountRow"), "-$4.50")
            compare(amountOf(page, "totalPaidRow"), "$1,230.00")
        }

        // Where a label's text ends on the page, whatever its alignment.
        function textRight(page, label) {
            const left = label.mapToItem(page, 0, 0).x
            switch (label.effectiveHorizontalAlignment) {
            case Text.AlignRight: return left + label.width
            case Text.AlignHCenter: return left + (label.width + label.contentWidth) / 2
            default: return left + label.contentWidth
            }
        }

        // Amounts of different widths still end on one line per column, the
        // totals under the totals block's amounts, the prices clear of them.
        function test_amountColumnsLineUp() {
            replySale(sale({ items: [line("i-1", "p-1", 2, 2.5), line("i-2", "p-2", 1, 1234.5),
                                     line("i-3", "p-3", 12, 19.99)], totalAmount: 1476.38,
                             amountTendered: 1500, changeAmount: 23.62 }))
            const page = open("t-1")
            waitLoaded(page)
            const rows = child(page, "lineRows")
            compare(rows.count, 3)
            const priceRights = []
            const totalRights = []
            let widestPrice = 0
            let narrowestTotalLeft = Infinity
            for (let i = 0; i < rows.count; ++i) {
                const price = findChild(rows.itemAt(i), "lineUnitPrice")
                const total = findChild(rows.itemAt(i), "lineTotal")
                priceRights.push(Math.round(textRight(page, price)))
                totalRights.push(Math.round(textRight(page, total)))
                widestPrice = Math.max(widestPrice, priceRights[i])
                narrowestTotalLeft = Math.min(narrowestTotalLeft, textRight(page, total) - total.contentWidth)
            }
            compare(priceRights, [priceRights[0], priceRights[0], priceRights[0]])
            compare(totalRights, [totalRights[0], totalRights[0], totalRights[0]])
            const subtotal = findChild(child(page, "subtotalRow"), "amount")
            fuzzyCompare(totalRights[0], textRight(page, subtotal), 1)
            verify(widestPrice < narrowestTotalLeft, "the prices run into the totals")
        }

        function test_notFound_data() {
            return [
                { tag: "unknown id", status: 404, body: { message: "Transaction not found" } },
                { tag: "response without data", status: 200, body: { ok: true } },
                { tag: "server error", status: 500, body: { message: "boom" } },
            ]
        }
        function test_notFound(data) {
            server.reply("GET", "/api/v1/transactions/t-404", data.status, data.body)
            const page = open("t-404")
            waitLoaded(page)
            const text = child(page, "notFoundText")
            verify(text.visible)
            compare(text.text, "Transaction not found.")
            verify(!child(page, "invoiceView").visible)
            verify(!child(page, "errorView").visible)
            verify(!child(page, "printButton").visible)
        }

        // While loading: the progress indicator only, and no print action.
        function test_loading() {
            replySale(sale({}), { hold: true })
            const page = open("t-1")
            verify(server.waitForRequests(1))
            waitForRendering(page)
            verify(page.invoiceState.isLoading)
            verify(child(page, "loadingIndicator").visible)
            verify(!child(page, "printButton").visible)
            verify(!child(page, "invoiceView").visible)
            verify(!child(page, "notFoundText").visible)

            server.release()
            waitLoaded(page)
            verify(!child(page, "loadingIndicator").visible)
            verify(child(page, "printButton").visible)
        }

        // Closed while loading: the late answer touches nothing and shows nothing.
        function test_closeWhileLoading() {
            stack.push("qrc:/Kelmora/ui/screens/home/HomeScreen.qml")
            replySale(sale({}), { hold: true })
            open("t-1")
            verify(server.waitForRequests(1))
            compare(stack.depth, 2)
            Navigator.pop()
            tryCompare(stack, "busy", false)
            compare(stack.depth, 1)
            gc()
            server.release()
            wait(200)
            compare(stack.depth, 1)
            verify(!TransientMessages.showing && TransientMessages.pendingCount === 0)
            verify(!PrintShare.active)
        }

        // Loading fails when there is no sales state to ask: the error view
        // with "Retry", which loads once the state is there.
        function test_errorAndRetry() {
            TestApp.stop()
            const page = open("t-1")
            waitLoaded(page)
            const errorView = child(page, "errorView")
            verify(errorView.visible)
            compare(child(page, "errorText").text,
                    "Failed to load transaction: Exception: The sales state is not available")
            verify(!child(page, "printButton").visible)

            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            replySale(sale({}))
            mouseClick(child(page, "retryButton"))
            waitLoaded(page)
            verify(!errorView.visible)
            compare(child(page, "invoiceTitle").text, "Invoice #t-1")
        }

        // "Save PDF…" opens the save dialog (Qt Quick's own: the offscreen
        // platform has no native one), and the file named there is written:
        // a PDF whose text reads back, every line named: the first by the
        // loaded product, the second by the product its record carries.
        function test_savePdfFromTheSheet() {
            verify(PdfText.available, "pdftotext (poppler-utils) is not installed")
            const s = sale()
            s.items[1].productId = { _id: "p-2", organizationId: "org-1", name: "Coffee", price: 2.5,
                                     stock: 4 }
            replySale(s)
            const page = open("t-1")
            waitLoaded(page)
            loadProducts()
            mouseClick(child(page, "printButton"))
            tryCompare(PrintShare, "active", true)
            const sheet = child(page, "printShareSheet")
            tryCompare(sheet, "opened", true)

            const file = PdfText.temporaryFile("saved-invoice.pdf").toString()
            const saveDialog = child(sheet.contentItem, "saveDialog")
            // It suggests a file in a folder that exists (the documents
            // folder, else the home folder); the test takes one of its own.
            const suggested = saveDialog.currentFile.toString()
            verify(suggested.length > 0 && suggested.endsWith("/Document.pdf"), suggested)
            saveDialog.currentFile = file
            mouseClick(child(sheet.contentItem, "saveAction"))
            let nameField = null
            tryVerify(function () {
                nameField = findChild(stack.Overlay.overlay, "fileNameTextField")
                return nameField !== null && nameField.visible
            }, 5000, "the save dialog did not open")
            tryCompare(nameField, "text", "saved-invoice.pdf")
            waitForRendering(nameField)
            // The user types another name: the dialog then gives the file
            // as a bare path, without the file: scheme.
            nameField.forceActiveFocus()
            nameField.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of "typed-invoice.pdf")
                keyClick(c)
            compare(nameField.text, "typed-invoice.pdf")
            // The dialog's accept button, in the button box beside the name.
            const footer = nameField.parent
            let box = null
            for (let i = 0; i < footer.children.length; ++i) {
                if (footer.children[i].standardButton !== undefined)
                    box = footer.children[i]
            }
            verify(box !== null, "no button box in the save dialog")
            const accept = box.standardButton(Dialog.Open) || box.standardButton(Dialog.Save)
            verify(accept !== null, "no accept button in the save dialog")
            mouseClick(accept)
            tryCompare(PrintShare, "active", false, 5000)
            const typed = file.substring(0, file.lastIndexOf("/") + 1) + "typed-invoice.pdf"
            const text = PdfText.layoutText(typed)
            verify(text.indexOf("Transaction ID: t-1") >= 0, text)
            verify(/Green Tea\s+2\s+\$2\.50\s+\$5\.00/.test(text), text)
            verify(/Coffee\s+3\s+\$2\.50\s+\$7\.50/.test(text), text)
            verify(text.indexOf("Unknown Product") < 0, text)
        }

        // The print action hands the document to the print/share service,
        // whose sheet offers it.
        function test_printAction() {
            replySale(sale({ customerId: "c-1" }))
            const page = open("t-1")
            waitLoaded(page)
            verify(!PrintShare.active)
            mouseClick(child(page, "printButton"))
            tryCompare(PrintShare, "active", true)
            compare(PrintShare.documentName, "Document")
            const sheet = child(page, "printShareSheet")
            tryCompare(sheet, "opened", true)
            verify(child(sheet.contentItem, "saveAction").enabled)
            verify(TestApp.saveScreenshot(page, "invoice-print-share-sheet"))

            sheet.close()
            tryCompare(PrintShare, "active", false)
            verify(!TransientMessages.showing && TransientMessages.pendingCount === 0)
        }

        // With a receipt printer set, the app bar offers "Print receipt"; a
        // printer that is off gives the message, and the action stays.
        function test_printReceiptAction() {
            replySale(sale())
            let page = open("t-1")
            waitLoaded(page)
            verify(!child(page, "printReceiptButton").visible)
            stack.clear()

            verify(TestApp.setReceiptPrinter("tcp://127.0.0.1:1"))
            replySale(sale())
            page = open("t-1")
            waitLoaded(page)
            const button = child(page, "printReceiptButton")
            verify(button.visible)
            compare(button.Accessible.name, "Print receipt")
            verify(TestApp.saveScreenshot(page, "invoice-receipt-action"))
            mouseClick(button)
            tryVerify(() => TransientMessages.history().includes(
                          "Receipt not printed: the receipt printer at 127.0.0.1:1 refused the connection; "
                          + "is it switched on?"), 10000)
            tryVerify(() => button.enabled)
            verify(button.visible)
        }
    }
}
