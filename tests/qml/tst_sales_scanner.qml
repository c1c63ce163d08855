import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// Barcode scans on the new-sale screen: keys sent to the window with times of
// the test's choosing (TimedKeys), the real screen and state objects, and the
// scripted server answering the exact-code lookups.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }
    TimedKeys { id: keys }

    property var shownTexts: []
    property var shownLooks: []
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            window.shownTexts.push(text)
            window.shownLooks.push(look)
            Qt.callLater(TransientMessages.dismissCurrent)
        }
    }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TestCase {
        id: testCase
        name: "SalesScanner"
        when: windowShown

        readonly property string screenUrl: "qrc:/Kelmora/ui/screens/sales/SalesScreen.qml"

        function product(id, name, price, stock, sku) {
            return { _id: id, organizationId: "org-1", name: name, price: price, stock: stock, sku: sku }
        }

        function init() {
            server.clear()
            TransientMessages.clear()
            window.shownTexts = []
            window.shownLooks = []
            stack.clear()
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            keys.idle(1000)
        }

        function cleanup() {
            stack.clear()
            server.releaseAll()
            wait(100)
            TestApp.stop()
        }

        function open(products) {
            server.reply("GET", "/api/v1/products", 200, { data: products || [] })
            server.reply("GET", "/api/v1/customers", 200, { data: [] })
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

        // A scanner: the code 1-10 ms a character, then Enter (or Tab).
        function scan(code, end) {
            keys.idle(500)
            keys.type(screenWindow(), code, 1, 10)
            if (end === "tab")
                keys.key(screenWindow(), Qt.Key_Tab, "\t", 3)
            else
                keys.key(screenWindow(), Qt.Key_Return, "\r", 3)
        }

        function screenWindow() {
            return stack.Window.window
        }

        function lookups() {
            return server.requests().filter(function (r) {
                return r.method === "GET" && r.path === "/api/v1/products" && r.query.sku !== undefined
            })
        }

        function settle(screen) {
            tryCompare(child(screen, "saleScanner"), "pendingCount", 0, 60000)
        }

        function cartQuantities(screen) {
            const out = {}
            const list = child(screen, "cartList")
            for (let i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                const entry = list.itemAtIndex(i)
                out[child(entry, "lineName").text] = Number(child(entry, "quantityText").text)
            }
            return out
        }

        function focusOn(screen, where) {
            if (where === "none") {
                screen.forceActiveFocus()
                return screen
            }
            const target = child(screen, where)
            const item = target.input !== undefined ? target.input : target
            item.forceActiveFocus()
            verify(item.activeFocus)
            return item
        }

        // 1,000 scans at scanner speed, 200 with each place focused: each
        // adds one unit, in the order scanned, and no field gets a character.
        function test_thousandScans() {
            const products = [product("p1", "Pen", 1.5, 100000, "4006381333931"),
                              product("p2", "Ink", 2, 100000, "ink-0042"),
                              product("p3", "Pad", 3, 100000, "PAD/A5 ruled")]
            const screen = open(products)
            const places = ["searchField", "discountField", "amountTenderedField", "processButton", "none"]
            const sent = []
            for (let i = 0; i < 1000; ++i)
                server.reply("GET", "/api/v1/products", 200, { data: [products[i % 3]] })
            for (let p = 0; p < places.length; ++p) {
                const focused = focusOn(screen, places[p])
                for (let i = 0; i < 200; ++i) {
                    const code = products[sent.length % 3].sku
                    scan(code, i % 2 === 0 ? "enter" : "tab")
                    sent.push(code)
                    // Now and then the lookups catch up before the next scan.
                    if (i % 50 === 49)
                        settle(screen)
                }
                settle(screen)
                verify(focused.activeFocus, places[p] + " kept the focus")
                for (const field of ["searchField", "discountField", "amountTenderedField"])
                    compare(child(screen, field).text, "", field + " while " + places[p] + " had the focus")
            }
            compare(lookups().map(function (r) { return r.query.sku }), sent)
            compare(cartQuantities(screen), { "Pen": 334, "Ink": 333, "Pad": 333 })
            compare(child(screen, "subtotalText").text, "$2,166.00")
            compare(window.shownTexts, [])
            // Nothing was processed by a scan's Enter on the focused button.
            compare(server.requests().filter(function (r) { return r.method === "POST" }).length, 0)
        }

        // A person typing, however quick, and bursts that are not scans:
        // every character lands in the focused field, nothing is looked up.
        function test_notScans_data() {
            return [
                { tag: "80 ms apart, Enter", text: "4006381333931", min: 80, max: 80, end: "enter", endGap: 80 },
                { tag: "80-200 ms apart, Tab", text: "ink-0042", min: 80, max: 200, end: "tab", endGap: 150 },
                { tag: "one gap of 31 ms", text: "40063", min: 31, max: 31, end: "enter", endGap: 5 },
                { tag: "scanner speed, Enter too late", text: "40063813", min: 2, max: 8, end: "enter", endGap: 31 },
                { tag: "three characters", text: "400", min: 2, max: 8, end: "enter", endGap: 3 },
                { tag: "no Enter", text: "4006381333931", min: 2, max: 8, end: "", endGap: 0 },
            ]
        }

        function test_notScans(row) {
            const screen = open([product("p1", "Pen", 1.5, 10, row.text)])
            const search = focusOn(screen, "searchField")
            keys.idle(500)
            keys.type(screenWindow(), row.text, row.min, row.max)
            if (row.end === "enter")
                keys.key(screenWindow(), Qt.Key_Return, "\r", row.endGap)
            else if (row.end === "tab")
                keys.key(screenWindow(), Qt.Key_Tab, "\t", row.endGap)
            tryCompare(child(screen, "searchField"), "text", row.text)
            // Tab moved the focus on, as typed.
            compare(search.activeFocus, row.end !== "tab")
            wait(100)
            compare(child(screen, "searchField").text, row.text)
            compare(lookups().length, 0)
            verify(screen.screenState.cartIsEmpty)
        }

        // Real key presses at a person's speed, timed by the platform.
        function test_humanTypingInRealTime() {
            const screen = open([])
            focusOn(screen, "amountTenderedField")
            for (const c of "1250") {
                keyClick(c)
                wait(80)
            }
            tryCompare(child(screen, "amountTenderedField"), "text", "1250")
            compare(lookups().length, 0)
        }

        function test_unknownCode() {
            const screen = open([])
            focusOn(screen, "searchField")
            server.reply("GET", "/api/v1/products", 200, { data: [] })
            scan("Abc-999")
            settle(screen)
            compare(lookups()[0].query, { sku: "Abc-999", limit: "1" })
            compare(window.shownTexts, ["No product with code Abc-999"])
            compare(window.shownLooks, [TransientMessages.Failure])
            compare(child(screen, "searchField").text, "")
            verify(screen.screenState.cartIsEmpty)
        }

        // The "Add" button's stock checks and messages.
        function test_stockChecks() {
            const screen = open([])
            server.reply("GET", "/api/v1/products", 200, { data: [product("p1", "Pen", 1.5, 0, "0001")] })
            server.reply("GET", "/api/v1/products", 200, { data: [product("p2", "Ink", 2, 1, "0002")] })
            server.reply("GET", "/api/v1/products", 200, { data: [product("p2", "Ink", 2, 1, "0002")] })
            scan("0001")
            scan("0002")
            scan("0002")
            settle(screen)
            compare(window.shownTexts, ["Pen is out of stock!", "Not enough stock for Ink!"])
            compare(cartQuantities(screen), { "Ink": 1 })
        }

        // A scan while the confirmation dialog is open: no lookup, the cart
        // as it was, and its Enter does not answer the dialog.
        function test_scanDuringDialog() {
            const screen = open([product("p1", "Pen", 10, 5, "0001")])
            const list = child(screen, "productList")
            mouseClick(child(list.itemAtIndex(0), "addButton"))
            screen.screenState.amountTenderedInput = "10"
            mouseClick(child(screen, "processButton"))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                return dialog !== null && dialog.opened
            })
            scan("0001")
            wait(100)
            compare(lookups().length, 0)
            verify(dialog.opened)
            compare(cartQuantities(screen), { "Pen": 1 })
            mouseClick(child(dialog, "cancelButton"))
            tryVerify(function () { return !screen.screenState.confirmationPending })
            compare(server.requests().filter(function (r) { return r.method === "POST" }).length, 0)
        }
    }
}
