import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The new-sale screen through its real QML, with the app's real state
// objects talking to the scripted server.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }

    // Every message shown, in turn: each is ended at once so the next one
    // follows without waiting out its time (unless keepMessages is set).
    property var shownTexts: []
    property var shownLooks: []
    property bool keepMessages: false
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            window.shownTexts.push(text)
            window.shownLooks.push(look)
            if (!window.keepMessages)
                Qt.callLater(TransientMessages.dismissCurrent)
        }
    }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    // Over the screens, as in the app.
    TransientMessageBar { id: messageBar }

    TestCase {
        id: testCase
        name: "SalesScreen"
        when: windowShown

        readonly property string screenUrl: "qrc:/Kelmora/ui/screens/sales/SalesScreen.qml"

        function product(id, name, price, stock, extra) {
            const p = { _id: id, organizationId: "org-1", name: name, price: price, stock: stock }
            for (const key in extra)
                p[key] = extra[key]
            return p
        }

        function storedSale(id) {
            return { data: { _id: id, organizationId: "org-1", userId: "user-1", customerId: null,
                             transactionDate: "2026-01-05T10:00:00.000", totalAmount: 22.5,
                             paymentMethod: "Cash", items: [] } }
        }

        function init() {
            server.clear()
            TransientMessages.clear()
            window.shownTexts = []
            window.shownLooks = []
            window.keepMessages = false
            stack.clear()
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            server.setDefault("PUT", "/api/v1/products/p1/stock", 200, {})
            server.setDefault("PUT", "/api/v1/products/p2/stock", 200, {})
            server.setDefault("PUT", "/api/v1/products/p3/stock", 200, {})
        }

        function cleanup() {
            stack.clear()
            server.releaseAll()
            wait(100)
            TestApp.stop()
        }

        // Opens the screen over the given catalogue and customers and waits
        // for both loads.
        function open(products, customers) {
            server.reply("GET", "/api/v1/products", 200, { data: products || [] })
            server.reply("GET", "/api/v1/customers", 200, { data: customers || [] })
            const screen = stack.push(screenUrl)
            verify(screen)
            verify(server.waitForRequests(2))
            tryCompare(Registry.productProvider, "isLoading", false)
            tryCompare(Registry.customerProvider, "isLoading", false)
            waitForRendering(screen)
            return screen
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no " + name)
            return found
        }

        function cards(screen) {
            const list = child(screen, "productList")
            const out = []
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                out.push(list.itemAtIndex(i))
            }
            return out
        }

        function addProduct(screen, row, times) {
            const list = child(screen, "productList")
            list.positionViewAtIndex(row, ListView.Contain)
            const card = list.itemAtIndex(row)
            verify(card)
            for (let i = 0; i < (times || 1); ++i)
                mouseClick(child(card, "addButton"))
        }

        function cartEntry(screen, row) {
            const list = child(screen, "cartList")
            list.positionViewAtIndex(row, ListView.Contain)
            return list.itemAtIndex(row)
        }

        function type(screen, fieldName, text) {
            const field = child(screen, fieldName)
            field.input.forceActiveFocus()
            field.input.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of text)
                keyClick(c)
            // Keys typed this quickly are held back a moment (they might be
            // a scan) and then handed to the field.
            tryCompare(field, "text", text)
        }

        function texts(screen) {
            return [child(screen, "subtotalText").text, child(screen, "discountText").text,
                    child(screen, "totalDueText").text, child(screen, "changeText").text]
        }

        function messages() {
            tryCompare(TransientMessages, "pendingCount", 0)
            return window.shownTexts
        }

        function dialog() {
            let found = null
            tryVerify(function () {
                found = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                return found !== null && found.opened
            })
            return found
        }

        function posts() {
            return server.requests().filter(function (r) {
                return r.method === "POST" && r.path === "/api/v1/transactions"
            })
        }

        function test_emptyScreen() {
            const screen = open([], [])
            const reqs = server.requests()
            compare(reqs[0].path, "/api/v1/products")
            compare(reqs[0].query, { page: "1", limit: "20" })
            compare(reqs[1].path, "/api/v1/customers")
            verify(child(screen, "noProducts").visible)
            verify(child(screen, "emptyCart").visible)
            compare(child(screen, "emptyCart").text, "Cart is empty. Add products from the left.")
            compare(texts(screen), ["$0.00", "-$0.00", "$0.00", "$0.00"])
            compare(child(screen, "customerTitle").text, "Select Customer")
            verify(!child(screen, "clearCustomerButton").visible)
            verify(child(screen, "clearCartButton").enabled)
            verify(child(screen, "processButton").enabled)
            mouseClick(child(screen, "processButton"))
            compare(messages(), ["Cart is empty. Add products to proceed."])
            compare(window.shownLooks, [TransientMessages.Failure])
        }

        function test_productCards() {
            const screen = open([product("p1", "Pen", 10, 4, { description: "Blue ink" }),
                                 product("p2", "Ink", 5.5, 5)], [])
            const c = cards(screen)
            compare(c.length, 2)
            compare(child(c[0], "productName").text, "Pen")
            compare(child(c[0], "productPrice").text, "$10.00")
            compare(child(c[0], "productDescription").text, "Blue ink")
            verify(!child(c[1], "productDescription").visible)
            compare(child(c[0], "productStock").text, "Stock: 4")
            verify(Qt.colorEqual(child(c[0], "productStock").color, "#F44336"))
            verify(Qt.colorEqual(child(c[1], "productStock").color, "#757575"))
            compare(child(c[0], "pictureIcon").name, "image")
        }

        // 2 × 10.00 + 5.50, discount 3: total $22.50; 30 tendered gives
        // $7.50 change; 20 is refused.
        function test_workedExample() {
            const screen = open([product("p1", "Pen", 10, 7), product("p2", "Ink", 5.5, 4)], [])
            addProduct(screen, 0, 2)
            addProduct(screen, 1)
            compare(child(cartEntry(screen, 0), "quantityText").text, "2")
            compare(child(cartEntry(screen, 1), "lineName").text, "Ink")
            compare(child(cartEntry(screen, 1), "linePrice").text, "$5.50")
            type(screen, "discountField", "3")
            type(screen, "amountTenderedField", "30")
            compare(texts(screen), ["$25.50", "-$3.00", "$22.50", "$7.50"])
            type(screen, "amountTenderedField", "20")
            compare(child(screen, "changeText").text, "$0.00")
            mouseClick(child(screen, "processButton"))
            compare(messages(), ["Amount tendered is less than the total amount due!"])
            compare(posts().length, 0)
        }

        function test_stockLimits() {
            const screen = open([product("p1", "Tea", 2, 3), product("p2", "Milk", 1, 9)], [])
            addProduct(screen, 0, 4)
            compare(child(screen, "cartList").count, 1)
            compare(child(cartEntry(screen, 0), "quantityText").text, "3")
            compare(messages(), ["Not enough stock for Tea!"])
            mouseClick(child(cartEntry(screen, 0), "increaseButton"))
            compare(messages()[1], "Not enough stock for Tea! Available: 3")
            compare(child(cartEntry(screen, 0), "quantityText").text, "3")
            addProduct(screen, 1)
            // Minus on a line of quantity 1 removes it.
            mouseClick(child(cartEntry(screen, 1), "decreaseButton"))
            compare(child(screen, "cartList").count, 1)
            mouseClick(child(cartEntry(screen, 0), "deleteButton"))
            verify(child(screen, "emptyCart").visible)
        }

        // The discount in force stays within the subtotal as the cart
        // changes; the field keeps its text.
        function test_discountLimits() {
            const screen = open([product("p1", "Chair", 40, 5), product("p2", "Desk", 60, 5)], [])
            addProduct(screen, 0)
            addProduct(screen, 1)
            type(screen, "discountField", "80")
            compare(texts(screen), ["$100.00", "-$80.00", "$20.00", "$0.00"])
            mouseClick(child(cartEntry(screen, 1), "deleteButton"))
            compare(texts(screen), ["$40.00", "-$40.00", "$0.00", "$0.00"])
            compare(child(screen, "discountField").text, "80")
            type(screen, "discountField", "-5")
            compare(child(screen, "discountText").text, "-$0.00")
            type(screen, "discountField", "abc")
            compare(child(screen, "totalDueText").text, "$40.00")
        }

        function test_unansweredDialogSendsNothing_data() {
            return [{ tag: "cancel", button: "cancelButton" }, { tag: "dismissed" }]
        }
        function test_unansweredDialogSendsNothing(data) {
            const screen = open([product("p1", "Pen", 10, 7)], [])
            addProduct(screen, 0)
            type(screen, "amountTenderedField", "10")
            mouseClick(child(screen, "processButton"))
            const d = dialog()
            compare(child(d, "confirmDiscount").text, "Discount: $0.00")
            if (data.button)
                mouseClick(child(d, data.button))
            else
                d.close()
            tryVerify(function () { return !screen.screenState.isProcessing })
            wait(50)
            compare(posts().length, 0)
            compare(child(screen, "cartList").count, 1)
            compare(child(screen, "amountTenderedField").text, "10")
        }

        // 0.10 + 0.20 with 0.30 tendered: exact tender passes, change $0.00,
        // and the recorded amounts are whole cents.
        function test_recordedSale() {
            const screen = open([product("p1", "Clip", 0.1, 10), product("p2", "Pin", 0.2, 5)],
                                [{ _id: "c1", organizationId: "org-1", name: "Ann Lee", phone: "555-0101" }])
            addProduct(screen, 0)
            addProduct(screen, 1)
            mouseClick(child(screen, "customerRow"))
            let entry = null
            tryVerify(function () {
                entry = findChild(stack.Overlay.overlay, "customerEntry")
                return entry !== null
            })
            // The sheet slides in; tap once it is in place.
            let sheet = entry
            while (sheet && sheet.position === undefined)
                sheet = sheet.parent
            if (sheet)
                tryCompare(sheet, "position", 1)
            else
                wait(500)
            mouseClick(entry)
            tryVerify(function () { return findChild(stack.Overlay.overlay, "customerSheet") === null })
            compare(child(screen, "customerTitle").text, "Ann Lee")
            compare(child(screen, "customerSubtitle").text, "555-0101")
            type(screen, "amountTenderedField", "0.30")
            compare(texts(screen), ["$0.30", "-$0.00", "$0.30", "$0.00"])

            server.reply("POST", "/api/v1/transactions", 201, storedSale("sale-42"))
            mouseClick(child(screen, "processButton"))
            const d = dialog()
            compare(child(d, "confirmTotal").text, "Total Due: $0.30")
            compare(child(d, "confirmChange").text, "Change: $0.00")
            compare(child(d, "confirmCustomer").text, "Customer: Ann Lee")
            mouseClick(child(d, "confirmButton"))

            tryVerify(function () { return stack.currentItem.objectName === "invoicePage" })
            compare(stack.currentItem.transactionId, "sale-42")
            verify(server.waitForRequests(6))   // 2 loads, sale, 2 stock updates, invoice
            const body = JSON.parse(posts()[0].body)
            compare(body.customerId, "c1")
            compare(body.totalAmount, 0.3)
            compare(body.amountTendered, 0.3)
            compare(body.changeAmount, 0)
            compare(body.paymentMethod, "Cash")
            compare(body.cartItems.length, 2)
            const stock = server.requests().filter(function (r) { return r.method === "PUT" })
            compare(stock.map(function (r) { return [r.path, JSON.parse(r.body).stock] }).sort(),
                    [["/api/v1/products/p1/stock", 9], ["/api/v1/products/p2/stock", 4]])
            compare(messages(), ["Customer selected: Ann Lee", "Sale completed successfully!", "Cart cleared!"])
            compare(window.shownLooks, [TransientMessages.Success, TransientMessages.Success,
                                        TransientMessages.Reset])

            // Back on the emptied screen.
            Navigator.pop()
            tryCompare(stack, "currentItem", screen)
            verify(child(screen, "emptyCart").visible)
            compare(child(screen, "customerTitle").text, "Select Customer")
            compare(child(screen, "amountTenderedField").text, "")
        }

        function test_recordingInFlight() {
            const screen = open([product("p1", "Pen", 10, 7)], [])
            addProduct(screen, 0)
            type(screen, "amountTenderedField", "10")
            server.reply("POST", "/api/v1/transactions", 201, storedSale("sale-1"), { hold: true })
            mouseClick(child(screen, "processButton"))
            mouseClick(child(dialog(), "confirmButton"))
            verify(server.waitForRequests(3))
            tryCompare(child(screen, "processLabel"), "text", "Processing...")
            verify(!child(screen, "processButton").enabled)
            verify(child(screen, "clearCartButton").enabled)
            server.releaseAll()
            tryVerify(function () { return stack.currentItem.objectName === "invoicePage" })
        }

        function test_failedRecordingKeepsTheSale() {
            const screen = open([product("p1", "Pen", 10, 7)], [])
            addProduct(screen, 0)
            type(screen, "discountField", "1")
            type(screen, "amountTenderedField", "10")
            server.reply("POST", "/api/v1/transactions", 500, { message: "Database is down" })
            mouseClick(child(screen, "processButton"))
            mouseClick(child(dialog(), "confirmButton"))
            tryVerify(function () {
                return messages().indexOf(
                    "Failed to process sale: Failed to record sale: Exception: Database is down") >= 0
            })
            compare(stack.currentItem, screen)
            compare(child(screen, "cartList").count, 1)
            compare(child(screen, "discountField").text, "1")
            compare(child(screen, "amountTenderedField").text, "10")
            verify(child(screen, "processButton").enabled)
            compare(server.requests().filter(function (r) { return r.method === "PUT" }).length, 0)
        }

        function test_notLoggedIn() {
            TestApp.start(server.baseUrl + "/api/v1")
            const screen = open([], [])
            server.reply("GET", "/api/v1/products", 200, { data: [product("p1", "Pen", 10, 7)] })
            Registry.productProvider.startNewListing("", undefined)
            tryCompare(Registry.productProvider.products, "count", 1)
            addProduct(screen, 0)
            type(screen, "amountTenderedField", "10")
            mouseClick(child(screen, "processButton"))
            compare(messages(), ["User not authenticated. Please log in."])
            compare(posts().length, 0)
        }

        // Five keystrokes within the pause: one new listing, for the whole
        // text. A cart line whose product left the listing still shows and
        // still sells.
        function test_search() {
            const screen = open([product("p1", "Pen", 10, 7)], [])
            addProduct(screen, 0)
            server.clear()
            server.setDefault("PUT", "/api/v1/products/p1/stock", 200, {})
            server.reply("GET", "/api/v1/products", 200, { data: [product("p2", "Ink", 5.5, 4)] })
            type(screen, "searchField", "inks")
            keyClick(Qt.Key_Backspace)
            verify(server.waitForRequests(1))
            wait(2 * 400)
            compare(server.requestCount, 1)
            compare(server.requests()[0].query, { page: "1", limit: "20", search: "ink" })
            tryCompare(Registry.productProvider.products, "count", 1)
            compare(child(cards(screen)[0], "productName").text, "Ink")
            compare(child(cartEntry(screen, 0), "lineName").text, "Pen")
            mouseClick(child(cartEntry(screen, 0), "increaseButton"))
            compare(child(cartEntry(screen, 0), "quantityText").text, "2")

            type(screen, "amountTenderedField", "20")
            server.reply("POST", "/api/v1/transactions", 201, storedSale("sale-9"))
            mouseClick(child(screen, "processButton"))
            mouseClick(child(dialog(), "confirmButton"))
            tryVerify(function () { return stack.currentItem.objectName === "invoicePage" })
            tryVerify(function () { return server.requests().some(function (r) { return r.method === "PUT" }) })
            const stock = server.requests().filter(function (r) { return r.method === "PUT" })
            compare(stock.length, 1)
            compare(JSON.parse(stock[0].body).stock, 5)
        }

        // The screen opens on a listing of its own: after a filtered
        // catalogue and after its own search it shows the unfiltered first
        // page under an empty search field.
        function test_reopenedStartsAFreshListing() {
            const firstPage = [product("p1", "Pen", 10, 7), product("p2", "Ink", 5.5, 40)]
            server.setDefault("GET", "/api/v1/customers", 200, { data: [] })
            function listings() {
                return server.requests().filter(function (r) {
                    return r.method === "GET" && r.path === "/api/v1/products"
                })
            }
            function reopenAndCheck() {
                const before = listings().length
                server.reply("GET", "/api/v1/products", 200, { data: firstPage })
                const screen = stack.push(screenUrl)
                tryCompare(stack, "busy", false)
                tryVerify(function () { return listings().length === before + 1 })
                compare(listings()[before].query, { page: "1", limit: "20" })
                tryCompare(Registry.productProvider, "isLoading", false)
                compare(Registry.productProvider.searchQuery, "")
                compare(child(screen, "searchField").text, "")
                const names = cards(screen).map(function (c) { return child(c, "productName").text })
                compare(names, ["Pen", "Ink"])
                return screen
            }

            // The catalogue with "Low Stock" applied.
            server.reply("GET", "/api/v1/products", 200, { data: firstPage })
            const catalogue = stack.push("qrc:/Kelmora/ui/screens/products/ProductListScreen.qml")
            tryVerify(function () { return listings().length === 1 })
            tryCompare(Registry.productProvider, "isLoading", false)
            catalogue.listState.lowStockSelected = true
            server.reply("GET", "/api/v1/products", 200, { data: [product("p1", "Pen", 10, 7)] })
            catalogue.listState._applyFiltersAndSearch()
            tryVerify(function () { return listings().length === 2 })
            compare(listings()[1].query.isLowStock, "true")
            tryCompare(Registry.productProvider.products, "count", 1)
            stack.pop()
            tryCompare(stack, "busy", false)
            const screen = reopenAndCheck()

            // A search on this screen, then the screen opened again.
            server.reply("GET", "/api/v1/products", 200, { data: [product("p2", "Ink", 5.5, 40)] })
            type(screen, "searchField", "ink")
            tryCompare(Registry.productProvider, "searchQuery", "ink")
            tryCompare(Registry.productProvider.products, "count", 1)
            tryCompare(Registry.productProvider, "isLoading", false)
            stack.pop()
            tryCompare(stack, "busy", false)
            reopenAndCheck()
        }

        // A message on screen takes no taps: "Process Sale", which lies under
        // the message bar, still opens the confirmation dialog.
        function test_tapThroughAMessage() {
            const screen = open([product("p1", "Pen", 10, 1)], [])
            addProduct(screen, 0)
            type(screen, "amountTenderedField", "10")
            window.keepMessages = true
            addProduct(screen, 0) // refused: "Not enough stock for Pen!", kept on screen
            tryCompare(messageBar, "opacity", 1)
            const bar = child(messageBar, "transientMessageBar")
            tryCompare(bar, "y", 0)
            const button = child(screen, "processButton")
            const centre = button.mapToItem(window, button.width / 2, button.height / 2)
            verify(centre.y >= bar.mapToItem(window, 0, 0).y, "the bar does not lie over the button")
            verify(TransientMessages.showing)
            mouseClick(button)
            verify(TransientMessages.showing, "the message was gone before the tap")
            const d = dialog()
            compare(child(d, "confirmTotal").text, "Total Due: $10.00")
            d.close()
            TransientMessages.clear()
        }

        // Ten lines and a chosen customer: the cart scrolls, the payment
        // block and both buttons stay on screen.
        function test_tenLinesAndACustomer() {
            const catalogue = []
            for (let i = 0; i < 10; ++i)
                catalogue.push(product("p" + i, "Product number " + (i + 1), 1.25 * (i + 1), 10 + i,
                                       { description: "A longer description of product " + (i + 1)
                                                      + " that runs over two lines in the card so it is cut" }))
            const screen = open(catalogue, [{ _id: "c1", organizationId: "org-1", name: "Ann Lee",
                                              email: "ann@example.com" }])
            for (let i = 0; i < 10; ++i)
                addProduct(screen, i, 1 + i % 3)
            screen.screenState._selectCustomer(0)
            type(screen, "discountField", "5")
            type(screen, "amountTenderedField", "100")
            compare(child(screen, "cartList").count, 10)
            compare(child(screen, "customerSubtitle").text, "ann@example.com")
            waitForRendering(screen)
            const button = child(screen, "processButton")
            const bottom = button.mapToItem(window, 0, button.height).y
            verify(bottom <= window.height, "process button below the window: " + bottom)
            verify(child(screen, "changeText").mapToItem(window, 0, 0).y < bottom)
        }

        // The drawer's and the home screen's "New Sale" open this screen.
        function test_openedFromDrawerAndHome() {
            const drawer = Qt.createQmlObject("import Kelmora; AppDrawerState {}", testCase)
            const home = Qt.createQmlObject("import Kelmora; HomeScreenState {}", testCase)
            const fromDrawer = drawer.entries.filter(function (e) { return e.title === "New Sale" })
            const fromHome = home.quickActions.filter(function (e) { return e.title === "New Sale" })
            compare(fromDrawer.length, 1)
            compare(fromHome.length, 1)
            compare(fromDrawer[0].screen, screenUrl)
            compare(fromHome[0].screen, screenUrl)
            drawer.destroy()
            home.destroy()
        }

        // Closing the screen while the question is open: nothing is sent and
        // nothing is pushed.
        function test_closingWithTheDialogOpen() {
            const screen = open([product("p1", "Pen", 10, 7)], [])
            addProduct(screen, 0)
            type(screen, "amountTenderedField", "10")
            mouseClick(child(screen, "processButton"))
            const d = dialog()
            stack.clear()
            tryVerify(function () { return findChild(stack.Overlay.overlay, "confirmSaleDialog") === null })
            wait(50)
            compare(posts().length, 0)
            compare(stack.depth, 0)
        }
    }
}
