import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// Sales the back end did not answer, as the screens show them: the waiting
// count on the new-sale and home screens, the question at logout, and the
// list of sales the back end refused later. The app runs under the real auth
// gate with a real sale journal (SQLite, in a temporary folder), its real
// state objects talking to the scripted server.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }

    // Every message shown, in turn, each ended at once.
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

    TransientMessageBar {}

    Component {
        id: gateComponent
        AuthGate {}
    }

    TestCase {
        id: testCase
        name: "WaitingSales"
        when: windowShown

        readonly property string salesUrl: "qrc:/Kelmora/ui/screens/sales/SalesScreen.qml"
        readonly property string waitingMessage:
            "No answer from the back end. The sale is saved on this till and will be sent when the back end answers."

        function child(root, name) {
            const item = findChild(root, name)
            verify(item, "no " + name)
            return item
        }
        function home() { return stack.get(0).screen }

        function init() {
            server.clear()
            TransientMessages.clear()
            window.shownTexts = []
            stack.clear()
            // One try per new sale: no answer makes it wait at once.
            TestApp.keepSalesInJournal([])
            const figures = [["reports/sales-trend", { data: [] }], ["transactions/count", { data: { count: 0 } }],
                             ["customers/count", { data: { count: 0 } }], ["users/count", { data: { count: 1 } }],
                             ["reports/top-products", { data: [] }]]
            for (const [route, body] of figures)
                server.setDefault("GET", "/api/v1/" + route, 200, body)
            server.setDefault("GET", "/api/v1/products", 200,
                              { data: [{ _id: "p1", organizationId: "org-1", name: "Pen", price: 10, stock: 50 }] })
            server.setDefault("GET", "/api/v1/customers", 200, { data: [] })
            server.setDefault("PUT", "/api/v1/products/p1/stock", 200, {})
            // The back end is down for sales until a test says otherwise.
            server.setDefault("POST", "/api/v1/transactions", 503, { message: "Service Unavailable" })
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            stack.push(gateComponent)
            tryVerify(function () { return home() && home().objectName === "homeScreen" })
            tryCompare(home().screenState.dashboard, "isLoading", false)
        }

        function cleanup() {
            stack.clear()
            server.releaseAll()
            wait(50)
            TestApp.stop()
        }

        function posts() {
            return server.requests().filter(function (r) {
                return r.method === "POST" && r.path === "/api/v1/transactions"
            })
        }
        // The distinct idempotency keys sent: one per sale, however often
        // it was tried (the app also sends what waits when other requests
        // are answered).
        function saleKeys() {
            const keys = []
            for (const r of posts())
                if (keys.indexOf(r.headers["Idempotency-Key"]) < 0)
                    keys.push(r.headers["Idempotency-Key"])
            return keys
        }

        // Opens the new-sale screen and sells `count` pens, one sale at a
        // time, none of them answered; the screen stays open.
        function sellUnanswered(count) {
            const screen = Navigator.push(salesUrl)
            tryCompare(Registry.productProvider, "isLoading", false)
            waitForRendering(screen)
            for (let i = 0; i < count; ++i) {
                const list = child(screen, "productList")
                tryCompare(Registry.productProvider, "isLoading", false)
                tryVerify(function () { return list.itemAtIndex(0) !== null })
                waitForRendering(list)
                mouseClick(child(list.itemAtIndex(0), "addButton"))
                tryCompare(child(screen, "cartList"), "count", 1)
                const tendered = child(screen, "amountTenderedField")
                tendered.input.forceActiveFocus()
                for (const c of "10")
                    keyClick(c)
                tryCompare(tendered, "text", "10")
                mouseClick(child(screen, "processButton"))
                let dialog = null
                tryVerify(function () {
                    dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                    return dialog !== null && dialog.opened
                })
                // Confirmed from the keyboard (Enter), as a cashier may.
                keyClick(Qt.Key_Return)
                tryVerify(function () {
                    return window.shownTexts.filter(function (t) { return t === waitingMessage }).length === i + 1
                })
                tryVerify(function () { return !screen.screenState.isProcessing })
                // The question is gone (closed and its closing animation
                // ended) before the next tap.
                tryVerify(function () { return findChild(stack.Overlay.overlay, "confirmSaleDialog") === null })
                // The cart is emptied: the sale cannot be sent again from here.
                compare(child(screen, "cartList").count, 0)
            }
            compare(saleKeys().length, count)
            return screen
        }

        // Saved as NAME.png when screenshots are asked for.
        function shot(name) {
            verify(TestApp.saveScreenshot(window, name))
        }

        function logoutQuestion(shotName) {
            mouseClick(child(home(), "logoutButton"))
            const dialog = child(home(), "homeLogoutDialog")
            tryCompare(dialog, "opened", true)
            if (shotName)
                shot(shotName)
            const text = dialog.contentItem.text
            mouseClick(child(dialog.footer, "dialogCancel"))
            tryCompare(dialog, "visible", false)
            return text
        }

        // The count stays on both screens until the sale has gone out; while
        // it waits, logging out asks first.
        function test_waitingCountAndLogoutQuestion() {
            const homeBar = child(home(), "waitingSalesBar")
            verify(!homeBar.visible)
            compare(logoutQuestion(), "Are you sure you want to log out?")

            const screen = sellUnanswered(2)
            const bar = child(screen, "waitingSalesBar")
            tryVerify(function () { return bar.visible })
            compare(child(bar, "waitingSalesText").text, "2 sales saved on this till are waiting to be sent.")
            verify(!child(bar, "refusedSalesText").visible)
            verify(!child(bar, "reviewRefusedButton").visible)
            shot("waiting-sales-new-sale")

            Navigator.pop()
            tryCompare(stack, "depth", 1)
            verify(homeBar.visible)
            compare(child(homeBar, "waitingSalesText").text, "2 sales saved on this till are waiting to be sent.")
            shot("waiting-sales-home")
            compare(logoutQuestion("waiting-sales-logout"),
                    "2 sales you made are saved on this till and have not been sent yet. They stay on this till and are sent after your next login. Are you sure you want to log out?")
            compare(Registry.authProvider.isAuth, true)

            // The back end answers again: the first goes out, the second
            // stays (no answer again), and the count follows.
            server.reply("POST", "/api/v1/transactions", 201,
                         { data: { _id: "t1", organizationId: "org-1", userId: "user-1", customerId: null,
                                   transactionDate: "2026-01-05T10:00:00.000", totalAmount: 10,
                                   paymentMethod: "Cash", items: [] } })
            Registry.waitingSales.sync()
            tryCompare(Registry.waitingSales, "waitingCount", 1)
            tryCompare(Registry.waitingSales, "isSending", false)
            compare(child(homeBar, "waitingSalesText").text, "1 sale saved on this till is waiting to be sent.")
            compare(logoutQuestion(),
                    "1 sale you made is saved on this till and has not been sent yet. They stay on this till and are sent after your next login. Are you sure you want to log out?")

            server.setDefault("POST", "/api/v1/transactions", 201,
                              { data: { _id: "t2", organizationId: "org-1", userId: "user-1", customerId: null,
                                        transactionDate: "2026-01-05T10:01:00.000", totalAmount: 10,
                                        paymentMethod: "Cash", items: [] } })
            Registry.waitingSales.sync()
            tryVerify(function () { return !homeBar.visible })
            compare(Registry.waitingSales.waitingCount, 0)
            compare(logoutQuestion(), "Are you sure you want to log out?")
            // Every try of a sale carried that sale's own key.
            compare(saleKeys().length, 2)
        }

        // Sales the back end refuses once sent later are listed with its
        // message until someone discards them, each after a second tap.
        function test_refusedSalesDialog() {
            const screen = sellUnanswered(2)
            server.reply("POST", "/api/v1/transactions", 404, { message: "Product not found: p1" })
            server.reply("POST", "/api/v1/transactions", 400, { message: "Insufficient stock for Pen" })
            Registry.waitingSales.sync()
            tryCompare(Registry.waitingSales, "refusedCount", 2)
            tryCompare(Registry.waitingSales, "isSending", false)

            const bar = child(screen, "waitingSalesBar")
            tryVerify(function () { return bar.visible })
            verify(!child(bar, "waitingSalesText").visible)
            compare(child(bar, "refusedSalesText").text, "2 saved sales were refused by the back end.")
            mouseClick(child(bar, "reviewRefusedButton"))
            const dialog = child(bar, "refusedSalesDialog")
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Refused sales")
            const list = child(dialog.contentItem, "refusedSalesList")
            compare(list.count, 2)
            waitForRendering(list)
            function messageOf(row) { return child(list.itemAtIndex(row), "refusalMessage").text }
            compare([messageOf(0), messageOf(1)], ["Product not found: p1", "Insufficient stock for Pen"])
            const sale = Registry.waitingSales.refusedSales[0]
            verify(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(sale.date), sale.date)
            compare(sale.total, "$10.00")
            shot("refused-sales")

            // The first tap only asks; the second discards that one sale.
            const discard = child(list.itemAtIndex(1), "discardRefusedButton")
            compare(discard.text, "Discard")
            mouseClick(discard)
            compare(discard.text, "Discard sale")
            compare(child(list.itemAtIndex(0), "discardRefusedButton").text, "Discard")
            compare(Registry.waitingSales.refusedCount, 2)
            mouseClick(discard)
            tryCompare(list, "count", 1)
            compare(messageOf(0), "Product not found: p1")
            compare(child(bar, "refusedSalesText").text, "1 saved sale was refused by the back end.")

            // Closing forgets a tap that was not confirmed.
            mouseClick(child(list.itemAtIndex(0), "discardRefusedButton"))
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(Registry.waitingSales.refusedCount, 1)
            mouseClick(child(bar, "reviewRefusedButton"))
            tryCompare(dialog, "opened", true)
            const last = child(list.itemAtIndex(0), "discardRefusedButton")
            compare(last.text, "Discard")
            mouseClick(last)
            mouseClick(last)
            tryCompare(list, "count", 0)
            verify(child(dialog.contentItem, "noRefusedSales").visible)
            tryVerify(function () { return !bar.visible })
            // Discarded, never sent again.
            const sent = posts().length
            Registry.waitingSales.sync()
            tryCompare(Registry.waitingSales, "isSending", false)
            wait(50)
            compare(posts().length, sent)
        }
    }
}
