import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The analytics screen through its real QML and the app's real sales state
// object, over HTTP to the scripted server.
Item {
    id: root
    width: 800
    height: 900

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TransientMessageBar {}

    // The texts of the transient messages, in the order they came on screen.
    property var shownMessages: []
    Connections {
        target: TransientMessages
        function onCurrentChanged() {
            const last = root.shownMessages[root.shownMessages.length - 1]
            if (TransientMessages.showing && TransientMessages.text.length > 0 && TransientMessages.text !== last)
                root.shownMessages = root.shownMessages.concat([TransientMessages.text])
        }
    }

    TestCase {
        id: test
        name: "AnalyticsDashboardScreen"
        when: windowShown

        readonly property string screenUrl: "qrc:/Kelmora/ui/screens/analytics/AnalyticsDashboardScreen.qml"
        property var screen: null

        function init() {
            server.clear()
            TransientMessages.clear()
            root.shownMessages = []
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
        }

        function cleanup() {
            stack.clear()
            screen = null
            server.releaseAll()
            wait(50)
            TestApp.stop()
        }

        function requestsOf(method, path) {
            return server.requests().filter(function (r) {
                return r.method === method && (path === undefined || r.path === path)
            })
        }

        function sale(id, total, changes) {
            const s = { _id: id, organizationId: "org-1", userId: "user-1",
                        transactionDate: "2025-03-04T09:05:00Z", totalAmount: total,
                        paymentMethod: "Cash", items: [] }
            for (const key in changes || {})
                s[key] = changes[key]
            return s
        }

        function line(id) {
            return { _id: id, organizationId: "org-1", transactionId: "t", productId: "p-1",
                     quantity: 1, priceAtSale: 1 }
        }

        // The back end's figures: those of `sales` unless given.
        function replySummary(sales, figures) {
            let cents = 0
            for (const s of sales)
                cents += Math.round(s.totalAmount * 100)
            server.reply("GET", "/api/v1/reports/sales-summary", 200,
                         { data: figures || { count: sales.length, totalCents: cents } })
        }

        function open(status, body, figures) {
            server.reply("GET", "/api/v1/transactions", status, body)
            replySummary(body.data || [], figures)
            screen = stack.push(screenUrl)
            verify(screen)
            tryVerify(function () { return requestsOf("GET", "/api/v1/transactions").length === 1 })
            tryVerify(function () { return requestsOf("GET", "/api/v1/reports/sales-summary").length === 1 })
            tryVerify(function () {
                return !Registry.salesProvider.isLoading && !Registry.salesProvider.isLoadingSummary
            })
            return screen
        }

        function shown(name) {
            const item = findChild(screen, name)
            verify(item !== null, name)
            return item.visible
        }

        function text(item, name) {
            const child = findChild(item, name)
            verify(child !== null, name)
            return child.text
        }

        function card(row) {
            screen.listView.positionViewAtIndex(row, ListView.Beginning)
            let found = null
            tryVerify(function () {
                found = findChild(screen.listView, "saleCard_" + row)
                return found !== null
            })
            return found
        }

        function test_figuresAndCards() {
            open(200, { data: [
                sale("t-1", 10, { customerId: { _id: "c1", organizationId: "org-1", name: "Ann Lee" },
                                  items: [ line("i-1"), line("i-2") ] }),
                sale("t-2", 20.5, { transactionDate: "2025-12-31T23:59:00" }),
                sale("t-3", 0)
            ] }, { count: 1203, totalCents: 123456789 })
            compare(text(screen, "appBarTitle"), "Sales Analytics Dashboard")
            verify(shown("bodyContent"))
            // The figures are the back end's over all sales, not a sum over
            // the page loaded.
            compare(requestsOf("GET", "/api/v1/transactions")[0].rawQuery, "page=1&limit=50")
            compare(text(findChild(screen, "totalSalesCard"), "cardTitle"), "Total Sales")
            compare(text(findChild(screen, "totalSalesCard"), "cardValue"), "$1,234,567.89")
            compare(text(findChild(screen, "totalTransactionsCard"), "cardTitle"), "Total Transactions")
            compare(text(findChild(screen, "totalTransactionsCard"), "cardValue"), "1203")
            compare(text(screen, "recentHeading"), "Recent Transactions")
            compare(screen.listView.count, 3)

            const first = card(0)
            compare(text(first, "saleTitle"), "Sale ID: t-1")
            compare(text(first, "saleDate"), "Date: 2025-03-04 09:05")
            compare(text(first, "saleCustomer"), "Customer: Ann Lee")
            compare(text(first, "saleItems"), "Items: 2")
            compare(text(first, "saleAmount"), "$10.00")

            const second = card(1)
            compare(text(second, "saleDate"), "Date: 2025-12-31 23:59")
            compare(text(second, "saleCustomer"), "Customer: Walk-in")
            compare(text(second, "saleItems"), "Items: 0")
            compare(text(second, "saleAmount"), "$20.50")
        }

        function test_emptyList() {
            open(200, { data: [] })
            verify(shown("bodyEmpty"))
            verify(!shown("bodyContent"))
            compare(text(screen, "bodyEmpty"), "No sales data available.")
        }

        // A failed fetch shows the error; refresh says so at once, before
        // the answer, and the earlier figures stay in view while it runs.
        function test_errorThenRefresh() {
            open(500, { message: "Database down" })
            verify(shown("bodyError"))
            compare(text(screen, "bodyError"), "Error: Failed to fetch transactions: Exception: Database down")

            server.reply("GET", "/api/v1/transactions", 200, { data: [ sale("t-1", 4) ] }, { hold: true })
            replySummary([ sale("t-1", 4) ])
            mouseClick(findChild(screen, "refreshButton"))
            // Shown before the answer is let through.
            tryCompare(root, "shownMessages", [ "Sales Data Refreshed!" ])
            tryVerify(function () { return server.heldCount === 1 })
            verify(shown("bodyLoading"))
            verify(server.release())
            tryVerify(function () { return shown("bodyContent") })
            // The figures of the refresh, once its summary is in too.
            tryCompare(findChild(findChild(screen, "totalSalesCard"), "cardValue"), "text", "$4.00")

            server.reply("GET", "/api/v1/transactions", 200, { data: [] }, { hold: true })
            replySummary([])
            mouseClick(findChild(screen, "refreshButton"))
            tryVerify(function () { return server.heldCount === 1 })
            verify(Registry.salesProvider.isLoading)
            verify(shown("bodyContent"))
            verify(!shown("bodyLoading"))
            verify(server.release())
            tryVerify(function () { return shown("bodyEmpty") })
        }

        // Two messages in turn, in the default look; nothing sent, nothing
        // changed.
        function test_syncMessages() {
            open(200, { data: [ sale("t-1", 4) ] })
            const before = server.requestCount
            mouseClick(findChild(screen, "syncButton"))
            tryCompare(root, "shownMessages", [ "Attempting to sync unsynced transactions..." ])
            compare(TransientMessages.coloured, false)
            compare(TransientMessages.pendingCount, 1)
            tryCompare(root, "shownMessages", [ "Attempting to sync unsynced transactions...",
                                                "Transaction sync attempt completed." ], 10000)
            compare(TransientMessages.coloured, false)
            compare(server.requestCount, before)
            verify(!Registry.salesProvider.isLoading)
            compare(text(findChild(screen, "totalSalesCard"), "cardValue"), "$4.00")
        }

        // A tap opens that sale's invoice; back again, nothing is fetched.
        function test_tapOpensInvoice() {
            const target = sale("t-2", 20.5)
            open(200, { data: [ sale("t-1", 10), target ] })
            server.reply("GET", "/api/v1/transactions/t-2", 200, { data: target })
            mouseClick(card(1))
            tryVerify(function () { return stack.depth === 2 && stack.currentItem.objectName === "invoicePage" })
            compare(stack.currentItem.transactionId, "t-2")
            tryVerify(function () { return requestsOf("GET", "/api/v1/transactions/t-2").length === 1 })
            tryVerify(function () { return !stack.currentItem.invoiceState.isLoading })
            const before = server.requestCount
            findChild(stack.currentItem, "appBarLeading").clicked()
            tryVerify(function () { return stack.depth === 1 && !stack.busy })
            wait(300)
            compare(server.requestCount, before)
            verify(shown("bodyContent"))
        }
    }
}
