import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// Every screen as a screen reader reads it (AccessibilityProbe walks the same
// accessibility interfaces the platform's bridge hands out): every control
// shown has a name, buttons answer the press action, a disabled button says
// so, and the tree holds only what is shown.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }
    AccessibilityProbe { id: probe }

    property var shownTexts: []
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            window.shownTexts.push(text)
            Qt.callLater(TransientMessages.dismissCurrent)
        }
    }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: gateComponent
        AuthGate {}
    }

    TestCase {
        id: testCase
        name: "Accessibility"
        when: windowShown

        readonly property string screens: "qrc:/Kelmora/ui/screens/"

        function product(id, name, stock) {
            return { _id: id, organizationId: "org-1", name: name, price: 2.5, stock: stock, sku: "S-" + id,
                     category: "Tea", expiryDate: "2030-01-01T00:00:00.000" }
        }

        function sale(id) {
            return { _id: id, organizationId: "org-1", userId: "user-1", customerId: "c-1",
                     transactionDate: "2025-03-04T09:05:59Z", totalAmount: 5, paymentMethod: "Cash",
                     amountTendered: 10, changeAmount: 5,
                     items: [{ _id: "i-1", organizationId: "org-1", transactionId: id, productId: "p-1",
                               quantity: 2, priceAtSale: 2.5 }] }
        }

        function init() {
            server.clear()
            TransientMessages.clear()
            window.shownTexts = []
            stack.clear()
            const products = []
            for (let i = 1; i <= 12; ++i)
                products.push(product("p-" + i, "Tea " + i, i))
            server.setDefault("GET", "/api/v1/products", 200, { data: products })
            server.setDefault("GET", "/api/v1/customers", 200, { data: [
                { _id: "c-1", organizationId: "org-1", name: "Ada Lovelace", email: "ada@example.com",
                  phone: "555-0100" }] })
            server.setDefault("GET", "/api/v1/transactions", 200, { data: [sale("t-1"), sale("t-2")] })
            server.setDefault("GET", "/api/v1/transactions/t-1", 200, { data: sale("t-1") })
            server.setDefault("GET", "/api/v1/reports/sales-trend", 200, { data: [{ totalSales: 12 }] })
            server.setDefault("GET", "/api/v1/transactions/count", 200, { data: { count: 2 } })
            server.setDefault("GET", "/api/v1/customers/count", 200, { data: { count: 1 } })
            server.setDefault("GET", "/api/v1/users/count", 200, { data: { count: 1 } })
            server.setDefault("GET", "/api/v1/reports/top-products", 200, { data: [] })
        }

        function cleanup() {
            Navigator.closeAll()
            stack.clear()
            server.releaseAll()
            wait(100)
            TestApp.stop()
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no " + name)
            return found
        }

        function describe(entry) {
            return entry.className + (entry.objectName ? " '" + entry.objectName + "'" : "")
        }

        // What a screen reader finds wrong on screen now: controls without a
        // name, buttons without the press action.
        function problems() {
            const out = []
            for (const e of probe.tree(window.Window.window)) {
                if (e.invisible || !e.interactive)
                    continue
                if (e.name.trim().length === 0)
                    out.push("no name: " + describe(e))
                if (e.role === Accessible.Button && e.actions.indexOf("Press") < 0)
                    out.push("no press: " + describe(e))
            }
            return out
        }

        function loggedIn() {
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
        }

        function push(path) {
            const screen = stack.push(screens + path)
            verify(screen, path)
            tryCompare(stack, "busy", false)
            wait(200)
            waitForRendering(screen)
            return screen
        }

        function sheet() {
            let found = null
            tryVerify(function () {
                found = Navigator._sheets.length > 0 ? Navigator._sheets[Navigator._sheets.length - 1] : null
                return found !== null && found.opened
            })
            return found
        }

        function test_login() {
            TestApp.start(server.baseUrl + "/api/v1")
            Navigator.stack = stack
            const gate = stack.push(gateComponent)
            tryCompare(gate.screen, "objectName", "loginScreen")
            waitForRendering(gate.screen)
            compare(problems(), [])
            compare(probe.info(child(gate.screen, "passwordField").input).name, "Password")
        }

        function test_home() {
            loggedIn()
            const gate = stack.push(gateComponent)
            tryVerify(function () { return gate.screen && gate.screen.objectName === "homeScreen" })
            tryCompare(gate.screen.screenState.dashboard, "isLoading", false)
            waitForRendering(gate.screen)
            compare(problems(), [])
        }

        function test_catalogueAndEditor() {
            loggedIn()
            const screen = push("products/ProductListScreen.qml")
            tryCompare(Registry.productProvider, "isLoading", false)
            mouseClick(child(screen, "filtersHeader"))
            wait(300)
            compare(problems(), [])

            // The add button answers the reader's press: the editor opens.
            verify(probe.press(child(screen, "addProductButton")))
            const editor = sheet()
            compare(problems(), [])
            verify(probe.press(child(editor.contentItemHost, "expiryDateButton")))
            tryVerify(function () {
                const picker = findChild(stack.Overlay.overlay, "expiryDatePicker")
                return picker !== null && picker.opened
            })
            compare(problems(), [])
        }

        // After a search, the catalogue's tree holds the cards shown and no
        // other (a card put aside for reuse is not read out).
        function test_catalogueTreeAfterSearch() {
            loggedIn()
            const screen = push("products/ProductListScreen.qml")
            tryCompare(Registry.productProvider, "isLoading", false)
            waitForRendering(screen)
            server.reply("GET", "/api/v1/products", 200, { data: [product("p-3", "Tea 3", 3)] })
            Registry.productProvider.startNewListing("Tea 3", undefined)
            tryCompare(Registry.productProvider, "isLoading", false)
            wait(300)
            waitForRendering(screen)
            const cards = probe.tree(window.Window.window).filter(function (e) {
                return !e.invisible && e.objectName.indexOf("productCard_") === 0
            })
            compare(cards.length, 1)
            compare(child(cards[0].item, "nameText").text, "Tea 3")
        }

        function test_customers() {
            loggedIn()
            const screen = push("customers/CustomerListScreen.qml")
            tryCompare(Registry.customerProvider, "isLoading", false)
            waitForRendering(screen)
            compare(problems(), [])
            verify(probe.press(child(screen, "addCustomerButton")))
            sheet()
            compare(problems(), [])
        }

        function test_historyAnalyticsInvoice() {
            loggedIn()
            push("transactions/TransactionListScreen.qml")
            wait(300)
            compare(problems(), [])
            stack.clear()
            push("analytics/AnalyticsDashboardScreen.qml")
            wait(300)
            compare(problems(), [])
            stack.clear()
            const invoice = stack.push(screens + "invoice/InvoicePage.qml", { transactionId: "t-1" })
            tryCompare(stack, "busy", false)
            wait(300)
            waitForRendering(invoice)
            compare(problems(), [])
        }

        // The new-sale screen: its buttons act on the reader's press, the
        // sheet and the dialog are named, and "Processing..." is disabled.
        function test_sale() {
            loggedIn()
            const screen = push("sales/SalesScreen.qml")
            tryCompare(Registry.productProvider, "isLoading", false)
            waitForRendering(screen)
            compare(problems(), [])

            const list = child(screen, "productList")
            verify(probe.press(child(list.itemAtIndex(2), "addButton")))
            compare(screen.screenState.cartIsEmpty, false)
            waitForRendering(screen)
            const entry = child(child(screen, "cartList"), "cartEntry")
            compare(probe.info(child(entry, "increaseButton")).name, "Increase quantity of Tea 3")
            verify(probe.press(child(entry, "increaseButton")))
            compare(screen.screenState.subtotalText, "$5.00")
            compare(problems(), [])
            verify(probe.press(child(screen, "clearCartButton")))
            verify(screen.screenState.cartIsEmpty)
            compare(window.shownTexts, ["Cart cleared!"])
            verify(probe.press(child(list.itemAtIndex(2), "addButton")))

            verify(probe.press(child(screen, "customerRow")))
            sheet()
            compare(problems(), [])
            Navigator.closeAll()

            screen.screenState.amountTenderedInput = "10"
            server.setDefault("PUT", "/api/v1/products/p-3/stock", 200, {})
            server.setDefault("GET", "/api/v1/transactions/t-9", 200, { data: sale("t-9") })
            server.reply("POST", "/api/v1/transactions", 201,
                         { data: { _id: "t-9", organizationId: "org-1", userId: "user-1", customerId: null,
                                   transactionDate: "2026-01-05T10:00:00.000", totalAmount: 5,
                                   paymentMethod: "Cash", items: [] } }, { hold: true })
            verify(probe.press(child(screen, "processButton")))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                return dialog !== null && dialog.opened
            })
            compare(problems(), [])
            verify(probe.press(child(dialog, "confirmButton")))
            tryVerify(function () { return server.heldCount === 1 })
            const processing = probe.info(child(screen, "processButton"))
            compare(processing.name, "Processing...")
            verify(processing.disabled)
            server.releaseAll()
            tryVerify(function () { return window.shownTexts.indexOf("Sale completed successfully!") >= 0 })
            // The invoice page follows; it loads before the test ends.
            tryCompare(stack, "depth", 2)
            tryCompare(stack.currentItem.invoiceState, "isLoading", false)
        }
    }
}
